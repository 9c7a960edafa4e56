#pragma once

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TestVariables;

// The variables editor: lists the test's variables and adds, updates and deletes them. Linked
// to the dialog that opened it, its Close refills that dialog's variable list.
class trigVariables : public QDialog {
    Q_OBJECT

public:
    // testKey names the test whose variables registry the editor works on.
    trigVariables(QWidget* opener, const QString& testKey);

    static std::optional<int> GetTypeIndex(const QString& typeName);
    static QString GetTypeString(int typeIdx);
    void LoadVars();

    QPointer<QWidget> tParent;
    QPointer<QObject> testObj;
    bool LinkedToObject = false;
    int LinkedType = 0;

    QTreeWidget* Vars;
    QGroupBox* AddFrame;
    QLineEdit* NewName;
    QComboBox* NewType;
    QLineEdit* NewInitValue;
    QPushButton* AddVar;
    QPushButton* Delete;
    QPushButton* Cancel;

private:
    std::shared_ptr<TestVariables> Registry() const;
    QTreeWidgetItem* Row(const QString& name) const;
    void RowClicked(QTreeWidgetItem* row);
    void AddClicked();
    void DeleteClicked();
    void CloseClicked();

    QString m_testKey;
    // Names this editor deleted (lower case), so Close does not bring them back.
    QSet<QString> m_deleted;
};
