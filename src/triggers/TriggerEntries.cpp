/*
 * Keeps texts and ids in two parallel lists that each mutator changes together, so one position in
 * both describes one entry; keys are not stored but are checked against the current count by
 * PositionOf, which every key-taking method goes through.
 */
#include "triggers/TriggerEntries.h"

std::shared_ptr<TriggerEntries> TriggerEntries::FromList(const QString& prefix, const QString& listText)
{
    auto entries = std::make_shared<TriggerEntries>(prefix);
    // The empty check matters, because splitting an empty text would yield one empty entry;
    // otherwise every piece, empty ones included, is added.
    if (!listText.isEmpty()) {
        for (const QString& text : listText.split(QLatin1Char('|')))
            entries->Add(text);
    }
    return entries;
}

int TriggerEntries::PositionOf(const QString& key) const
{
    if (!key.startsWith(m_prefix))
        return -1;
    const QString digits = key.mid(m_prefix.size());
    bool ok = false;
    const int position = digits.toInt(&ok);
    // The round trip through QString::number rejects spellings KeyAt never makes, such as "E.01"
    // or "E.+1"; "E.2" in a two-entry list fails the range check instead.
    if (!ok || position < 0 || position >= Count() || QString::number(position) != digits)
        return -1;
    return position;
}

QString TriggerEntries::Item(const QString& key) const
{
    const int position = PositionOf(key);
    return position < 0 ? QString() : m_texts.at(position);
}

QString TriggerEntries::Add(const QString& text)
{
    m_texts.append(text);
    m_ids.append(newId());
    return KeyAt(Count() - 1);
}

bool TriggerEntries::Replace(const QString& key, const QString& text)
{
    const int position = PositionOf(key);
    if (position < 0)
        return false;
    m_texts[position] = text;
    return true;
}

bool TriggerEntries::Remove(const QString& key)
{
    const int position = PositionOf(key);
    if (position < 0)
        return false;
    m_texts.removeAt(position);
    m_ids.removeAt(position);
    return true;
}

bool TriggerEntries::Swap(const QString& key, int offset)
{
    const int position = PositionOf(key);
    const int other = position + offset;
    if (position < 0 || other < 0 || other >= Count())
        return false;
    m_texts.swapItemsAt(position, other);
    m_ids.swapItemsAt(position, other);
    return true;
}

std::optional<QString> TriggerEntries::StoreEdited(EntryId id, const QString& text)
{
    const int position = PositionOfId(id);
    if (position < 0)
        return std::nullopt;
    m_texts[position] = text;
    return KeyAt(position);
}
