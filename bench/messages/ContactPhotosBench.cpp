// What a contacts reply full of big photos costs: 25 photos of 4096 × 4096 read as the window's
// worker reads them (avatars for a screen of device pixel ratio 2), the contacts then kept as the
// model keeps them. Prints the reply's size, the resident memory before, at the peak and after,
// and the time taken, with the load average beside them.

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "messages/ContactAvatarView.h"
#include "messages/PhoneSmsReplies.h"
#include "platform/Base64.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"

namespace daverost {
namespace {

constexpr int photoCount = 25;
constexpr int photoSide = 4096;

std::string photoBase64(int seed) {
    QImage image(photoSide, photoSide, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, photoSide, photoSide);
    gradient.setColorAt(0, QColor::fromHsv(seed * 14 % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 14 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    return platform::base64Encode(reinterpret_cast<const std::uint8_t*>(data.constData()), data.size());
}

void run() {
    nlohmann::json contacts = nlohmann::json::array();
    for (int i = 0; i < photoCount; ++i)
        contacts.push_back({{"name", "Osoba " + std::to_string(i)},
                            {"number", std::to_string(600100200 + i)},
                            {"photo", photoBase64(i)}});
    const PhoneReply reply =
        VeskHttpClient::DataReply{200, toBytes(nlohmann::json{{"contacts", contacts}}.dump())};
    contacts = nullptr;

    const long before = bench::residentKiB();
    bench::resetPeakResident();
    const auto start = std::chrono::steady_clock::now();
    const auto parsed = parseContactsReply(reply, static_cast<int>(std::ceil(largestAvatarSize * 2)));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int withPhoto = 0;
    if (parsed && parsed->contacts)
        for (const auto& contact : *parsed->contacts) withPhoto += contact.avatarImage.has_value();
    std::printf(
        "contact photos: %d × %d² in a %.2f MB reply; resident %.1f MiB before, peak %.1f MiB, %.1f MiB with "
        "the "
        "contacts kept (%d photos kept); %.0f ms; load %s\n",
        photoCount, photoSide, static_cast<double>(reply->data.size()) / 1e6, before / 1024.0,
        bench::peakResidentKiB() / 1024.0, bench::residentKiB() / 1024.0, withPhoto, ms,
        bench::loadAverageText().c_str());
}

}  // namespace
}  // namespace daverost

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    daverost::run();
    return 0;
}
