#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

// The month grid behind the date picker: six weeks of days (Sunday first, as in US English) around the
// shown month, which of them can be picked (first day to last day), and the day that has the keyboard
// focus. Days cross the QML boundary as "yyyy-MM-dd" texts, so no time zone ever shifts them.
class DatePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString firstDay READ firstDay WRITE setFirstDay NOTIFY changed)
    Q_PROPERTY(QString lastDay READ lastDay WRITE setLastDay NOTIFY changed)
    // The focused day: the one Enter picks and the header shows.
    Q_PROPERTY(QString focusDay READ focusDay NOTIFY changed)
    Q_PROPERTY(QString focusTitle READ focusTitle NOTIFY changed)
    Q_PROPERTY(QString focusYear READ focusYear NOTIFY changed)
    // "March 2026".
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY changed)
    // 42 cells: { day: "yyyy-MM-dd", number: 5, inMonth, selectable, focused, today }.
    Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
    Q_PROPERTY(QStringList weekdays READ weekdays CONSTANT)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)

public:
    explicit DatePickerModel(QObject* parent = nullptr);

    QString firstDay() const;
    void setFirstDay(const QString& isoDay);
    QString lastDay() const;
    void setLastDay(const QString& isoDay);
    QString focusDay() const;
    QString focusTitle() const;
    QString focusYear() const;
    QString monthTitle() const;
    QVariantList cells() const;
    QStringList weekdays() const;
    bool canGoBack() const;
    bool canGoForward() const;

    // Shows the month of `isoDay` with the focus on it, or on the nearest selectable day when it lies
    // outside the range.
    Q_INVOKABLE void reset(const QString& isoDay);
    // Moves the focus by days or months (arrow keys, Page Up/Down), never out of the range; the shown
    // month follows the focus.
    Q_INVOKABLE void moveFocus(int days);
    Q_INVOKABLE void moveFocusMonths(int months);
    Q_INVOKABLE void showPreviousMonth();
    Q_INVOKABLE void showNextMonth();
    Q_INVOKABLE bool isSelectable(const QString& isoDay) const;

    QDate focus() const { return m_focus; }
    QDate shownMonth() const { return m_month; }

signals:
    void changed();

private:
    QDate clamp(const QDate& day) const;
    void focusOn(const QDate& day);

    QDate m_first{2020, 1, 1};
    QDate m_last;
    QDate m_focus;
    QDate m_month; // first day of the shown month
};
