/*
 * Exercises the HTMLPreview window: the static CodeLinkName parser, the WB_BeforeNavigate2 hook
 * that turns "code:" links into a message box instead of navigation, page display through
 * DisplayHTML, and the Close button. Each test queues the boxes it expects on m_boxes before the
 * click that raises them, and cleanup hands the script to QUILL_VERIFY_BOXES after every test
 * function and data row. The web-link test serves its page from a local PageServer, so following a
 * real http link stays on this machine.
 */
#include "support/MsgBoxScript.h"
#include "testedit/HTMLPreview.h"

#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>

namespace {

// Answers every request with one fixed HTML page.
class PageServer : public QTcpServer {
public:
    explicit PageServer(QByteArray page) : m_page(std::move(page))
    {
        // One newConnection signal can stand for several queued sockets, so every pending
        // connection is drained here; each socket is a child of the server and goes with it.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // With the socket as the connection's context, the handler is dropped when that
                // socket is destroyed.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request is read and thrown away, since the reply is the same whatever
                    // path or headers were asked for.
                    socket->readAll();
                    // Content-Length tells the client where the body ends, and disconnecting
                    // afterwards ends the HTTP/1.0 exchange as well.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
                    socket->disconnectFromHost();
                });
            }
        });
    }

private:
    // The body sent with every reply, fixed for the server's lifetime.
    QByteArray m_page;
};

// Clicks the link whose text is linkText, as the operator would.
void clickLink(HTMLPreview& preview, const QString& linkText)
{
    // find gives a null cursor when the text is absent, which fails the check below; otherwise its
    // selection spans the link's text.
    const QTextCursor found = preview.WB->document()->find(linkText);
    QVERIFY(!found.isNull());
    QTextCursor inside(preview.WB->document());
    // One character past the selection's start lies inside the link, so the centre of that cursor
    // rectangle lands on the link's text rather than on its left edge or on whatever precedes it.
    inside.setPosition(found.selectionStart() + 1);
    const QPoint at = preview.WB->cursorRect(inside).center();
    // The click goes to the viewport, the widget that receives the mouse events of a
    // QTextBrowser's scroll area.
    QTest::mouseClick(preview.WB->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class tst_htmlpreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void namesCodeLinks_data();
    void namesCodeLinks();
    void codeLinkShowsMessageAndStays();
    void webLinkNavigatesInside();
    void writesThePage();
    void closes();

private:
    MsgBoxScript m_boxes;
};

void tst_htmlpreview::cleanup()
{
    QUILL_VERIFY_BOXES(m_boxes);
}

void tst_htmlpreview::namesCodeLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isCode");
    QTest::addColumn<QString>("name");
    // Only a lower-case "code:" at the very start makes a code link, and the name is everything
    // after it, blanks included and possibly empty.
    QTest::newRow("name") << "code:Next" << true << "Next";
    QTest::newRow("blank in name") << "code:Show Hint" << true << "Show Hint";
    QTest::newRow("no name") << "code:" << true << "";
    QTest::newRow("case counts") << "CODE:Next" << false << "";
    QTest::newRow("inside a web address") << "http://host/?q=code:1" << false << "";
    QTest::newRow("blank page") << "about:blank" << false << "";
}

void tst_htmlpreview::namesCodeLinks()
{
    QFETCH(QString, url);
    QFETCH(bool, isCode);
    QFETCH(QString, name);
    const std::optional<QString> found = HTMLPreview::CodeLinkName(url);
    QCOMPARE(found.has_value(), isCode);
    if (isCode)
        QCOMPARE(*found, name);
    HTMLPreview preview;
    if (isCode)
        m_boxes.expect(QStringLiteral("Code Link '") + name + QStringLiteral("' was clicked."));
    // WB_BeforeNavigate2 is expected to return true, and show the box, for just the URLs
    // CodeLinkName names; every other row expects false and no box.
    QCOMPARE(preview.WB_BeforeNavigate2(url), isCode);
}

void tst_htmlpreview::codeLinkShowsMessageAndStays()
{
    HTMLPreview preview;
    preview.DisplayHTML(QStringLiteral("<p>Before <a href=\"code:Show Hint\">the hint</a> after</p>"));
    QVERIFY(QTest::qWaitForWindowExposed(&preview, qm::test::EventWaitMs));
    QCOMPARE(preview.objectName(), QStringLiteral("HTMLPreview"));
    QCOMPARE(preview.windowTitle(), QStringLiteral("HTML Preview"));
    // Captured before the click so the comparison at the end shows the code link left the document
    // untouched.
    const QString page = preview.WB->toHtml();
    m_boxes.expect(QStringLiteral("Code Link 'Show Hint' was clicked."));
    clickLink(preview, QStringLiteral("the hint"));
    QCOMPARE(m_boxes.shown().size(), 1);
    QCOMPARE(m_boxes.shown().first().title, QStringLiteral("Quillmere"));
    QCOMPARE(m_boxes.shown().first().icon, qm::MsgIcon::None);
    QCOMPARE(preview.WB->toHtml(), page);
}

void tst_htmlpreview::webLinkNavigatesInside()
{
    PageServer server("<html><body><p>Remote page</p><a href=\"code:Back\">back</a></body></html>");
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:") + QString::number(server.serverPort()) +
                            QStringLiteral("/page.html");
    HTMLPreview preview;
    preview.DisplayHTML(QStringLiteral("<a href=\"") + address + QStringLiteral("\">Go there</a>"));
    QVERIFY(QTest::qWaitForWindowExposed(&preview, qm::test::EventWaitMs));
    clickLink(preview, QStringLiteral("Go there"));
    // The page comes from the server asynchronously, so QTRY_VERIFY keeps running events until it
    // arrives.
    QTRY_VERIFY(preview.WB->toPlainText().startsWith(QStringLiteral("Remote page")));
    // The fetched page's code links are still reported, not followed.
    m_boxes.expect(QStringLiteral("Code Link 'Back' was clicked."));
    clickLink(preview, QStringLiteral("back"));
    // Still the fetched page after the code link, so that link was not followed.
    QVERIFY(preview.WB->toPlainText().startsWith(QStringLiteral("Remote page")));
}

void tst_htmlpreview::writesThePage()
{
    HTMLPreview preview;
    QCOMPARE(preview.WB->toPlainText(), QString());
    // An empty page still shows the window.
    preview.DisplayHTML(QString());
    QCOMPARE(preview.WB->toPlainText(), QString());
    QVERIFY(preview.isVisible());
    preview.DisplayHTML(QStringLiteral("Just   plain\ntext"));
    // Rendering as HTML collapses the run of blanks and the line break into single spaces.
    QCOMPARE(preview.WB->toPlainText(), QStringLiteral("Just plain text"));
    preview.DisplayHTML(QStringLiteral("<a href=\"about:blank\">clear</a>"));
    QVERIFY(QTest::qWaitForWindowExposed(&preview, qm::test::EventWaitMs));
    // Following about:blank empties the document.
    clickLink(preview, QStringLiteral("clear"));
    QCOMPARE(preview.WB->toPlainText(), QString());
}

void tst_htmlpreview::closes()
{
    QPointer<HTMLPreview> preview = new HTMLPreview;
    preview->DisplayHTML(QStringLiteral("<b>x</b>"));
    // "&" makes C the button's keyboard mnemonic.
    QCOMPARE(preview->Close->text(), QStringLiteral("&Close"));
    preview->Close->click();
    // The test expects the window to be destroyed after Close; the QPointer turns null once that
    // happens in the event loop that QTRY_VERIFY runs.
    QTRY_VERIFY(preview.isNull());
}

QTEST_MAIN(tst_htmlpreview)
#include "tst_htmlpreview.moc"
