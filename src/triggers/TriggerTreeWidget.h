#pragma once

#include <QString>
#include <QTreeWidget>

// A tree whose nodes carry a key, a tag and an image number, as both trees of the trigger
// editor use them. Keys are exact; a node may have no key.
class TriggerTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit TriggerTreeWidget(QWidget* parent = nullptr);

    // Adds a node under parent (a top-level node for null).
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& key, const QString& text, int image,
                             const QString& tag = {});
    // The first node in node order with that key; null when none has it or key is empty.
    QTreeWidgetItem* Node(const QString& key) const;
    // Every node, parents before their children, in the order they stand.
    QList<QTreeWidgetItem*> AllNodes() const;

    static QString KeyOf(const QTreeWidgetItem* node);
    static void SetKey(QTreeWidgetItem* node, const QString& key);
    static QString TagOf(const QTreeWidgetItem* node);
    static int ImageOf(const QTreeWidgetItem* node);
    static void SetImage(QTreeWidgetItem* node, int image);
};
