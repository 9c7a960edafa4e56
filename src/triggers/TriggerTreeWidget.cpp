/*
 * Stores each node's key, tag and image number as item data in column 0 under three user roles,
 * and finds nodes by walking the whole tree depth-first. AddNode sets all three and the icon at
 * once, and SetImage keeps the stored number and the shown icon in step.
 */
#include "triggers/TriggerTreeWidget.h"

#include "triggers/TriggerImages.h"

#include <QHeaderView>

namespace {

// Roles from Qt::UserRole up are free for application data, so these do not clash with the item's
// text or icon.
constexpr int KeyRole = Qt::UserRole;
constexpr int TagRole = Qt::UserRole + 1;
constexpr int ImageRole = Qt::UserRole + 2;

// Preorder walk: each node is appended before its children, recursively.
void collect(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& nodes)
{
    nodes.append(node);
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), nodes);
}

} // namespace

TriggerTreeWidget::TriggerTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A name longer than the tree is wide scrolls instead of being cut short.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
}

QTreeWidgetItem* TriggerTreeWidget::AddNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                            int image, const QString& tag)
{
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    node->setText(0, text);
    node->setData(0, KeyRole, key);
    node->setData(0, TagRole, tag);
    SetImage(node, image);
    return node;
}

QTreeWidgetItem* TriggerTreeWidget::Node(const QString& key) const
{
    // An empty key would otherwise match every node stored without a key.
    if (key.isEmpty())
        return nullptr;
    // Linear search over a freshly built list, so each lookup costs the size of the whole tree.
    for (QTreeWidgetItem* node : AllNodes()) {
        if (KeyOf(node) == key)
            return node;
    }
    return nullptr;
}

QList<QTreeWidgetItem*> TriggerTreeWidget::AllNodes() const
{
    QList<QTreeWidgetItem*> nodes;
    for (int i = 0; i < topLevelItemCount(); ++i)
        collect(topLevelItem(i), nodes);
    return nodes;
}

QString TriggerTreeWidget::KeyOf(const QTreeWidgetItem* node)
{
    return node ? node->data(0, KeyRole).toString() : QString();
}

void TriggerTreeWidget::SetKey(QTreeWidgetItem* node, const QString& key)
{
    node->setData(0, KeyRole, key);
}

QString TriggerTreeWidget::TagOf(const QTreeWidgetItem* node)
{
    return node ? node->data(0, TagRole).toString() : QString();
}

int TriggerTreeWidget::ImageOf(const QTreeWidgetItem* node)
{
    // A null node or one without a stored image gives 0, which is outside the picture numbers 1 to
    // 20.
    return node ? node->data(0, ImageRole).toInt() : 0;
}

void TriggerTreeWidget::SetImage(QTreeWidgetItem* node, int image)
{
    node->setData(0, ImageRole, image);
    node->setIcon(0, TriggerImages::Icon(image));
}
