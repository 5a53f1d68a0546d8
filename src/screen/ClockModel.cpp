/*
 * Turns the time from now_ into two strings, once at construction and then on each timer tick,
 * emitting changed() even for equal texts.
 */
#include "screen/ClockModel.h"

namespace daverost {

ClockModel::ClockModel(std::function<QDateTime()> now) : now_(std::move(now)) {
    update();
    timer_.setInterval(15000);
    connect(&timer_, &QTimer::timeout, this, &ClockModel::update);
    timer_.start();
}

void ClockModel::update() {
    const QDateTime now = now_();
    timeString_ = now.toString(QStringLiteral("HH:mm"));
    dateString_ = now.toString(QStringLiteral("dd.MM"));
    emit changed();
}

}  // namespace daverost
