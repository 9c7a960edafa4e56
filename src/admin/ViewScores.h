#pragma once

#include "storage/BackgroundRead.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <memory>
#include <stop_token>

class QLabel;
class QPushButton;
class QTreeWidget;
class UserDirectoryLink;

// The score history of one user: each score with its percentage and grade, and the averages
// of the ordinary scores. A new window serves each request. The scores are read, and their
// cells and the averages worked out, on a thread of its own through a snapshot of the database,
// so that a user with thousands of scores holds no client up; once the read is over the list
// fills a block of rows at each pass of the event loop. A new read, and the window's end, stop
// the one under way.
class ViewScores : public QDialog {
    Q_OBJECT
public:
    enum Column { ColID = 0, ColTimestamp, ColTest, ColScore, ColPercent, ColGrade };

    explicit ViewScores(UserDirectoryLink& console, QWidget* parent = nullptr);
    ~ViewScores() override;

    void LoadScoresFromTable(const QString& tUser);
    // From the start of a read to the filling of the list.
    bool IsReading() const { return m_reading; }
    // The letter grade of score out of max; empty when max is 0.
    static QString Grade(double score, double max);
    // The whole percentage of score out of max; -1 when max is 0.
    static qint64 Percentage(double score, double max);
    static QString GradeOfPercentage(qint64 percentage);

    QTreeWidget* ScoresView = nullptr;
    QLabel* Summary = nullptr;
    QPushButton* Ok = nullptr;
    QPushButton* Delete = nullptr;

Q_SIGNALS:
    // The list shows what the read found.
    void loaded();

private:
    // What a read hands over: the cells of each row, in the columns' order, and the summary.
    struct Reading {
        QList<QStringList> rows;
        QString summary;
        QString error;
    };

    static Reading read(const QString& databaseFile, const QString& user, std::stop_token stop);
    // The rows from the one numbered from on, a block of them now and the rest on later passes.
    void showReading(const BackgroundRead::Ticket& read, std::shared_ptr<const Reading> reading,
                     qsizetype from);
    void deleteSelected();
    void DeleteScore(qint64 id);

    UserDirectoryLink& m_console;
    QString m_user;
    bool m_reading = false;
    BackgroundRead m_read{*this};
};
