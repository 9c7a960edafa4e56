/*
 * Shows HTML in a text browser that never navigates on its own. Each clicked link goes to
 * linkActivated, which names "code:" links in a message, clears the page for about:blank and
 * fetches http and https pages itself. Only one fetch is pending at a time: writing a document or
 * starting a fetch aborts the pending one. A finished reply is shown only while it is still the
 * pending one and has no error.
 */
#include "testedit/HTMLPreview.h"

#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "platform/TwipsLayout.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBrowser>

namespace {

const QString BlankPage = QStringLiteral("about:blank");
const QString CodePrefix = QStringLiteral("code:");

bool isWebUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

HTMLPreview::HTMLPreview(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("HTMLPreview"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("HTML Preview"));
    setFixedSize(qm::twipsToPixels(9600), qm::twipsToPixels(7200));

    WB = new QTextBrowser(this);
    WB->setObjectName(QStringLiteral("WB"));
    WB->setGeometry(qm::twipsRect(120, 120, 9360, 6300));
    // Without this the browser would follow links itself, past the checks in linkActivated.
    WB->setOpenLinks(false);
    Close = new QPushButton(QStringLiteral("&Close"), this);
    Close->setObjectName(QStringLiteral("Close"));
    Close->setGeometry(qm::twipsRect(8040, 6600, 1440, 420));
    qm::fitCaptions(*this);

    m_network = new QNetworkAccessManager(this);
    connect(WB, &QTextBrowser::anchorClicked, this, &HTMLPreview::linkActivated);
    connect(m_network, &QNetworkAccessManager::finished, this, &HTMLPreview::fetchFinished);
    connect(Close, &QPushButton::clicked, this, &QWidget::close);

    ClearDocument();
}

void HTMLPreview::DisplayHTML(const QString& html)
{
    WriteDocument(html);
    show();
}

void HTMLPreview::ClearDocument()
{
    WriteDocument(QString());
}

// Writing is synchronous, so no blank page can arrive after the text has been written.
void HTMLPreview::WriteDocument(const QString& text)
{
    if (m_pending)
        m_pending->abort();
    m_pageUrl.clear();
    WB->clear();
    WB->setHtml(text);
}

void HTMLPreview::ShowCodeLink(const QString& linkName)
{
    qm::MsgBox(QStringLiteral("Code Link '") + linkName + QStringLiteral("' was clicked."));
}

std::optional<QString> HTMLPreview::CodeLinkName(const QString& url)
{
    // Only the scheme makes a code link; an address that merely holds "code:" is a web link.
    if (!url.startsWith(CodePrefix))
        return std::nullopt;
    return url.mid(CodePrefix.size());
}

bool HTMLPreview::WB_BeforeNavigate2(const QString& url)
{
    if (url == BlankPage)
        return false;
    const std::optional<QString> name = CodeLinkName(url);
    if (!name)
        return false;
    ShowCodeLink(*name);
    return true;
}

void HTMLPreview::linkActivated(const QUrl& link)
{
    // Written pages have no address, so a link is taken as it stands. On a fetched page a relative
    // link such as "b.html" resolves against that page's address.
    const QUrl target = m_pageUrl.isEmpty() ? link : m_pageUrl.resolved(link);
    const QString url = target.toString();
    if (WB_BeforeNavigate2(url))
        return;
    if (url == BlankPage)
        ClearDocument();
    else if (isWebUrl(target))
        fetch(target);
}

void HTMLPreview::fetch(const QUrl& url)
{
    if (m_pending)
        m_pending->abort();
    QNetworkRequest request(url);
    request.setTransferTimeout(FetchTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    m_pending = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        // An oversized page is aborted, and its reply then finishes with an error that
        // fetchFinished drops.
        if (received > MaxPageBytes)
            reply->abort();
    });
}

void HTMLPreview::fetchFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // A reply that was replaced or aborted is no longer the pending one or carries an error, so
    // only the latest successful fetch reaches the browser. Every reply is still freed.
    if (reply != m_pending || reply->error() != QNetworkReply::NoError)
        return;
    m_pending.clear();
    const QByteArray bytes = reply->readAll();
    // The page's own byte-order mark or charset declaration picks the decoding; UTF-8 is used when
    // it names none.
    QStringDecoder decoder(QStringConverter::encodingForHtml(bytes).value_or(QStringConverter::Utf8));
    const QString page = decoder.decode(bytes);
    WB->clear();
    WB->setHtml(page);
    m_pageUrl = reply->url();
}
