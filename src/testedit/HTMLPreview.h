#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTextBrowser;

// Shows a question's HTML as a page, in a new window for every preview. Links to "code:" are
// acted on by the client program, so here they are only named in a message; web links are
// followed inside the window.
class HTMLPreview : public QWidget {
    Q_OBJECT
public:
    // The largest web page the preview fetches.
    static constexpr qint64 MaxPageBytes = 4 * 1024 * 1024;
    static constexpr int FetchTimeoutMs = 30000;

    explicit HTMLPreview(QWidget* parent = nullptr);

    void DisplayHTML(const QString& html);
    void ClearDocument();
    void WriteDocument(const QString& text);
    void ShowCodeLink(const QString& linkName);
    // Runs before every navigation of WB; true when the navigation is cancelled.
    bool WB_BeforeNavigate2(const QString& url);

    // The name of a "code:" link (what follows the prefix), or none for any other URL.
    static std::optional<QString> CodeLinkName(const QString& url);

    QTextBrowser* WB = nullptr;
    QPushButton* Close = nullptr;

private:
    void linkActivated(const QUrl& link);
    void fetch(const QUrl& url);
    void fetchFinished(QNetworkReply* reply);

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_pending;
    // The address of the page on display; empty for written pages, against which relative
    // links resolve to nothing.
    QUrl m_pageUrl;
};
