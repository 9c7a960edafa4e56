/*
 * Installs a responder that answers each message box from a queue of expected boxes, and records
 * every box shown and each mismatch for verify() to report. Expectations are taken strictly in
 * order: a box with the wrong text still uses up the next expectation and gets its answer.
 */
#include "support/MsgBoxScript.h"

MsgBoxScript::MsgBoxScript()
{
    install();
}

void MsgBoxScript::install()
{
    qm::setMsgBoxResponder([this](const qm::MsgBoxRequest& request) {
        m_shown.append(request);
        if (m_expected.isEmpty()) {
            m_errors.append(QStringLiteral("unexpected box: \"%1\"").arg(request.text));
            // With nothing left to expect, a question box gets Yes and any other box gets Ok, so
            // the code under test carries on.
            return request.buttons == qm::MsgButtons::YesNo || request.buttons == qm::MsgButtons::YesNoCancel
                       ? qm::MsgResult::Yes
                       : qm::MsgResult::Ok;
        }
        const Expected next = m_expected.takeFirst();
        if (next.text != request.text)
            m_errors.append(QStringLiteral("expected box \"%1\", shown \"%2\"").arg(next.text, request.text));
        if (next.whileShown)
            next.whileShown();
        return next.answer;
    });
}

MsgBoxScript::~MsgBoxScript()
{
    // Installing an empty responder means no later box reaches this object once it is gone.
    qm::setMsgBoxResponder({});
}

void MsgBoxScript::expect(const QString& text, qm::MsgResult answer, std::function<void()> whileShown)
{
    m_expected.append({text, answer, std::move(whileShown)});
}

QStringList MsgBoxScript::shownTexts() const
{
    QStringList texts;
    for (const auto& box : m_shown)
        texts.append(box.text);
    return texts;
}

QString MsgBoxScript::verify() const
{
    QStringList problems = m_errors;
    for (const Expected& e : m_expected)
        problems.append(QStringLiteral("expected box never shown: \"%1\"").arg(e.text));
    return problems.join(u'\n');
}

void MsgBoxScript::clear()
{
    m_expected.clear();
    m_shown.clear();
    m_errors.clear();
}
