#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;
class UserDirectoryLink;

// The score history of one user: each score with its percentage and grade, and the averages
// of the ordinary scores. A new window serves each request.
class ViewScores : public QDialog {
    Q_OBJECT
public:
    enum Column { ColID = 0, ColTimestamp, ColTest, ColScore, ColPercent, ColGrade };

    explicit ViewScores(UserDirectoryLink& console, QWidget* parent = nullptr);

    void LoadScoresFromTable(const QString& tUser);
    // The letter grade of score out of max; empty when max is 0.
    static QString Grade(double score, double max);
    // The whole percentage of score out of max; -1 when max is 0.
    static qint64 Percentage(double score, double max);
    static QString GradeOfPercentage(qint64 percentage);

    QTreeWidget* ScoresView = nullptr;
    QLabel* Summary = nullptr;
    QPushButton* Ok = nullptr;
    QPushButton* Delete = nullptr;

private:
    void deleteSelected();
    void DeleteScore(qint64 id);

    UserDirectoryLink& m_console;
    QString m_user;
};
