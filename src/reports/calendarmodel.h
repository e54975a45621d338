#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <optional>
#include <vector>

// State of the calendar range dialog: the month on show and the picked first and last day.
//
// Days are calendar dates of the local calendar (QDate), so "a day plus n days" is the date n days
// later whatever daylight-saving changes lie between; the caller turns a picked day into 00:00 local
// time of that day.
//
// The grid runs Sunday to Saturday. It starts on the Sunday on or before the first of the month and
// has up to six rows; a row after the first is left out when it begins in another month on a day
// after the 7th (in effect only a 28-day February that begins on a Sunday shows five rows).
class CalendarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shown month as "MMMM yyyy" in US English, in capitals ("DECEMBER 2026").
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The drawn rows: each a map with "week" (the week number of its first day) and "cells", seven maps
    // with "date" (ISO text), "day", "inMonth", "isEnd" (a picked end), "inRange" (strictly between
    // the two ends) and "name" (the full date in US English, for a screen reader's description).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // Both ends are picked: the dialog may close with the range.
    Q_PROPERTY(bool canSelect READ canSelect NOTIFY changed)
    // The years the "Year" dialog offers.
    Q_PROPERTY(QVariantList years READ years CONSTANT)

public:
    explicit CalendarModel(QObject* parent = nullptr);

    QString title() const;
    QVariantList rows() const;
    bool canSelect() const { return m_rangeStart && m_rangeEnd; }
    QVariantList years() const;

    QDate shownMonth() const { return m_shownMonth; }
    std::optional<QDate> rangeStart() const { return m_rangeStart; }
    std::optional<QDate> rangeEnd() const { return m_rangeEnd; }

    // Back to the opening state: the month of `today`, nothing picked.
    void reset(const QDate& today);
    // The same, on the current date.
    Q_INVOKABLE void reset() { reset(QDate::currentDate()); }

    // A tap on a day: with nothing or a whole range picked, the day starts a new range; with only a
    // start picked, a day before it becomes the new start, any other day (the start itself included)
    // the end.
    void tapDay(const QDate& day);
    // The same for a cell's ISO date text ("yyyy-MM-dd"); other texts do nothing.
    Q_INVOKABLE void tap(const QString& isoDate);

    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    // The same month in `year`.
    Q_INVOKABLE void chooseYear(int year);

    // The Sunday on or before the first day of the month of `month`.
    static QDate gridStart(const QDate& month);
    // First days of the rows drawn for the month of `month`.
    static std::vector<QDate> rowStarts(const QDate& month);
    // "MMMM yyyy" in US English, in capitals.
    static QString monthTitle(const QDate& month);

signals:
    void changed();

private:
    QDate m_shownMonth;
    std::optional<QDate> m_rangeStart;
    std::optional<QDate> m_rangeEnd;
};
