// The replies' readers as pure functions: what a hostile phone's photos may cost.

#include "messages/PhoneSmsReplies.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <string>

#include <nlohmann/json.hpp>

#include "MessagesTestApp.h"
#include "platform/Base64.h"

namespace daverost {
namespace {

using nlohmann::json;

// A JPEG whose centre square is green and whose sides are red.
std::string jpegBase64(int width, int height) {
    // For 4096 by 2048 the edge is 2048 and the green square starts at x = 1024. For 90 by 60 it
    // starts at x = 15. A square picture is covered completely and ends up all green.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    const int edge = std::min(width, height);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the image is saved.
    QPainter(&image).fillRect((width - edge) / 2, (height - edge) / 2, edge, edge, Qt::green);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 50);
    return platform::base64Encode(reinterpret_cast<const std::uint8_t*>(data.constData()), data.size());
}

// Each contact gets its own name and number, since the reader drops a repeated pair. They share
// one photo text, so each costs the same to decode.
PhoneReply contactsWithPhoto(const std::string& photo, int count) {
    json contacts = json::array();
    for (int i = 0; i < count; ++i)
        contacts.push_back({{"name", "Osoba " + std::to_string(i)},
                            {"number", std::to_string(600100200 + i)},
                            {"photo", photo}});
    return VeskHttpClient::DataReply{200, toBytes(json{{"contacts", contacts}}.dump())};
}

// Two budgets apply to a reply, one for pixels decoded and one for bytes kept. When either runs
// out, later contacts stay in the list with their photo text and merely lack a picture.
TEST(ContactPhotos, PhotosAreKeptAtTheAvatarsSizeWithinABudgetForTheWholeReply) {
    testing::messagesTestApp();
    struct Case {
        const char* what;
        int side;
        QSize photo;
        int contacts;
        int kept;
        QSize keptSize;
        bool greenLeftEdge;  // the centre square's colour: the photo was cut to it
    };
    // The expected counts are computed from the limits, so they follow a change to them. In the
    // third row a photo costs 4096 * 4096 = 16777216 pixels to decode but keeps just 92 * 92 * 4 =
    // 33856 bytes, so the pixel budget decides. In the fourth nothing is scaled down, and each
    // picture keeps 1024 * 1024 * 4 = 4194304 bytes, so the byte budget decides.
    for (const auto& c : {
             Case{"a wide photo keeps its centre square at the avatar's side",
                  92,
                  {4096, 2048},
                  1,
                  1,
                  {92, 92},
                  true},
             Case{"a photo no bigger than the avatar stays as it is", 92, {90, 60}, 1, 1, {90, 60}, false},
             Case{"decoding stops at the reply's pixel budget",
                  92,
                  {4096, 4096},
                  20,
                  static_cast<int>(maxContactPhotoPixelsPerReply / (4096 * 4096)),
                  {92, 92},
                  true},
             Case{"keeping stops at the reply's byte budget",
                  1024,
                  {1024, 1024},
                  20,
                  static_cast<int>(maxContactPhotoKeptBytesPerReply / (1024 * 1024 * 4)),
                  {1024, 1024},
                  true},
         }) {
        const auto parsed = parseContactsReply(
            contactsWithPhoto(jpegBase64(c.photo.width(), c.photo.height()), c.contacts), c.side);
        ASSERT_TRUE(parsed && parsed->contacts) << c.what;
        ASSERT_EQ(parsed->contacts->size(), static_cast<std::size_t>(c.contacts)) << c.what;
        int kept = 0;
        for (const auto& contact : *parsed->contacts) {
            EXPECT_FALSE(contact.photoBase64.empty()) << c.what << ": the photo's text stays";
            if (!contact.avatarImage) continue;
            ++kept;
            EXPECT_EQ(contact.avatarImage->size(), c.keptSize) << c.what;
            // Samples the middle of the left edge: green there means the red sides were cut off.
            // JPEG changes colours slightly, so the channels are compared with each other and not
            // with exact values.
            const QColor left = contact.avatarImage->pixelColor(0, c.keptSize.height() / 2);
            EXPECT_EQ(left.green() > left.red(), c.greenLeftEdge) << c.what << ": the left edge's colour";
        }
        EXPECT_EQ(kept, c.kept) << c.what;
        // Together with the count above, this shows that the kept pictures form an unbroken run
        // from the start of the list.
        EXPECT_TRUE(std::all_of(parsed->contacts->begin(), parsed->contacts->begin() + kept,
                                [](const auto& contact) { return contact.avatarImage.has_value(); }))
            << c.what << ": the first photos are the ones kept";
    }
}

}  // namespace
}  // namespace daverost
