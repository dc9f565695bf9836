#include "widgets/datebox.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>

namespace rs::ui {

namespace {
// The empty box holds this date, which no one enters, shown as a blank text.
const QDate kNoDate(1752, 9, 14);
} // namespace

DateBox::DateBox(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setMinimumDate(kNoDate);
    setSpecialValueText(QStringLiteral(" "));
    setDate(kNoDate);
    calendarWidget()->installEventFilter(this);
}

QDate DateBox::value() const {
    return isEmpty() ? QDate() : date();
}

void DateBox::setValue(const QDate& d) {
    setDate(d.isValid() ? d : kNoDate);
}

bool DateBox::isEmpty() const {
    return date() == kNoDate;
}

void DateBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        setValue(QDate());
        return;
    }
    QDateEdit::keyPressEvent(event);
}

bool DateBox::eventFilter(QObject* watched, QEvent* event) {
    // An empty box opens its calendar on this month, not on the placeholder's.
    if (watched == calendarWidget() && event->type() == QEvent::Show && isEmpty()) {
        QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

} // namespace rs::ui
