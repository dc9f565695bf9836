#pragma once

#include <QDate>
#include <QDateEdit>

namespace rs::ui {

// A date box with a calendar drop-down that may hold no date: it starts empty, a date
// typed or picked fills it, and Delete empties it again.
class DateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);

    // The date; a null QDate when the box is empty.
    QDate value() const;
    void setValue(const QDate& date); // a null date empties the box
    bool isEmpty() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace rs::ui
