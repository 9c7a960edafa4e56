#pragma once

#include <QLabel>
#include <QString>

// A parameter link: an underlined label whose Caption is the parameter as shown and whose Tag
// is the argument stored in the function string. Captions are shown as plain text, since they
// may hold question statements written in HTML.
class ParamLink : public QLabel {
    Q_OBJECT

public:
    explicit ParamLink(const QString& caption = {}, QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }
    const QString& Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

Q_SIGNALS:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_tag;
};
