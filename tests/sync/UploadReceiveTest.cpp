/*
 * Sends files to the receiver the way a phone would and checks what ends up on disk, in the
 * transfer records and in front of the user. Most cases write a source file, pass it to upload,
 * which runs the fake phone, and then call transfersEnded before looking at the records. That wait
 * matters because the reply can reach the phone before the main queue has recorded the result. New
 * records go to the front of the list, so front() is the latest upload. Parallel and cancelled
 * uploads need finer timing and use Python scripts instead.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/Crypto.h"
#include "support/ChildProcess.h"
#include "sync/ReceiverFixture.h"

namespace daverost::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so comparing with non-empty
// content also proves that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class UploadReceiveTest : public ReceiverFixture {
  protected:
    // Tests reuse names such as src.bin, and each call replaces the earlier content. That works
    // because upload returns only after the phone has finished with the file.
    fs::path writeSource(const std::string& name, const std::string& content) {
        const fs::path file = home / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    static std::string randomText(std::size_t size) {
        // Random bytes make lost, repeated or reordered pieces show up in a comparison, which a
        // uniform filler would hide.
        const auto bytes = *platform::crypto::randomBytes(size);
        return std::string(bytes.begin(), bytes.end());
    }
    // The name goes into the query as it is, so callers do the percent-encoding and can also send
    // names that are badly encoded on purpose.
    static std::string uploadPath(const std::string& encodedName) {
        return "/mirel-api/upload?name=" + encodedName;
    }
    json upload(const std::string& target, const fs::path& source, std::vector<std::string> extra = {},
                bool tunnel = true) {
        std::vector<std::string> arguments{"--token", token,         "--path",
                                           target,    "--body-file", source.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return phoneCall(arguments, tunnel);
    }
    bool transfersEnded(std::size_t count) {
        return pumpUntil([&] { return appState.hasEnded(count); });
    }
};

TEST_F(UploadReceiveTest, FileArrivesWithRecordBannerAndReveal) {
    const std::string content = randomText(3'000'000);
    // %C4%99 is the UTF-8 form of "ę", so the saved name shows that the query is decoded as bytes
    // and kept as UTF-8.
    const json report = upload(uploadPath("zdj%C4%99cie.jpg"), writeSource("src.bin", content));
    EXPECT_EQ(report["status"], 200);
    EXPECT_EQ(report["body_text"], "OK");
    ASSERT_TRUE(transfersEnded(1));
    const fs::path received = downloads() / "zdjęcie.jpg";
    EXPECT_EQ(readFile(received), content);

    // The reveal is awaited separately, since a transfer that has ended does not prove that the
    // file has been shown yet.
    ASSERT_TRUE(pumpUntil([&] { return !opener->revealed.empty(); }));
    const auto& item = appState.transfers.front();
    EXPECT_EQ(item.fileName, "zdjęcie.jpg");
    EXPECT_EQ(item.direction, TransferDirection::toMac);
    EXPECT_EQ(item.status, TransferState::completed);
    EXPECT_EQ(item.totalBytes, 3'000'000);
    EXPECT_EQ(item.transport, "Wi-Fi");
    EXPECT_EQ(item.localURL, received);
    EXPECT_GE(appState.updates, 1);
    EXPECT_EQ(appState.statuses.back(), "Odebrano: zdjęcie.jpg");
    ASSERT_EQ(banner->shown.size(), 1u);
    EXPECT_EQ(banner->shown[0].title, "zdjęcie.jpg");
    EXPECT_EQ(banner->shown[0].body, "Zapisano w folderze " + downloads().filename().string());
    EXPECT_EQ(banner->shown[0].appName, "Odebrano plik z telefonu");
    EXPECT_EQ(opener->revealed, std::vector<fs::path>{received});
}

TEST_F(UploadReceiveTest, ChunkedAndPlainUploads) {
    const std::string content = randomText(200'000);
    const fs::path source = writeSource("src.bin", content);
    // 200,000 is not a multiple of 7,000: 28 full pieces leave 4,000 bytes, so a shorter last one
    // is covered too.
    EXPECT_EQ(upload(uploadPath("chunked.bin"), source, {"--chunked", "--chunk-size", "7000"})["status"],
              200);
    const std::string curl =
        run({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}\n", "--max-time", "20", "-H",
             std::string("Authorization: Bearer ") + token, "-H", "Expect:", "--data-binary",
             "@" + source.string(), "http://127.0.0.1:" + std::to_string(port()) + uploadPath("curl.bin")});
    EXPECT_EQ(curl, "200");
    const std::string chunkedCurl =
        run({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}\n", "--max-time", "20", "-H",
             std::string("Authorization: Bearer ") + token, "-H", "Transfer-Encoding: chunked", "-H",
             "Expect:", "--data-binary", "@" + source.string(),
             "http://127.0.0.1:" + std::to_string(port()) + uploadPath("curl-chunked.bin")});
    EXPECT_EQ(chunkedCurl, "200");
    ASSERT_TRUE(transfersEnded(3));
    for (const char* name : {"chunked.bin", "curl.bin", "curl-chunked.bin"}) {
        EXPECT_EQ(readFile(downloads() / name), content) << name;
    }
    // A chunked record has no total of its own; its count and total grew together.
    const auto* chunked = &appState.transfers[2];
    // Three uploads have run and the newest stands first, so index 2 is the oldest, the chunked
    // one.
    EXPECT_EQ(chunked->fileName, "chunked.bin");
    EXPECT_EQ(chunked->totalBytes, 200'000);
}

TEST_F(UploadReceiveTest, HostileNamesStayInDownloadsAndNeverOverwrite) {
    fs::create_directories(downloads());
    // With this file in place, the first upload called passwd must become "passwd (1)" and the
    // second "passwd (2)".
    std::ofstream(downloads() / "passwd") << "existing";
    const fs::path outside = home / "outside.txt";
    std::ofstream(outside) << "outside";
    const std::string longName(300, 'n');
    // Only the part after the last slash is kept, backslashes turn into dashes, leading dots and
    // control characters go, and long names are cut to 200 characters. So "..\..\win.ini" becomes
    // "-..-win.ini". A name that is missing or unusable falls back to one that begins with
    // "plik_".
    const struct {
        std::string target;
        std::string expected;
    } cases[] = {
        {uploadPath("..%2F..%2Fetc%2Fpasswd"), "passwd (1)"},
        {uploadPath("%2Fetc%2Fpasswd"), "passwd (2)"},
        {uploadPath("a%2F..%2F..%2Foutside.txt"), "outside.txt"},
        {uploadPath(".."), "plik_"},
        {uploadPath("..%5C..%5Cwin.ini"), "-..-win.ini"},
        {uploadPath("nul%00byte.txt"), "nulbyte.txt"},
        {uploadPath("ctl%09%0A%1B.txt"), "ctl.txt"},
        {uploadPath(longName), std::string(200, 'n')},
        {uploadPath(std::string(300, 'x') + ".jpg"), std::string(200, 'x')},
        {"/mirel-api/upload", "plik_"},
        {"/mirel-api/upload?name=bad<name>", "plik_"},
    };
    std::set<fs::path> seen{downloads() / "passwd"};
    for (const auto& c : cases) {
        const std::string content = "content of " + c.target;
        const json report = upload(c.target, writeSource("src.bin", content));
        EXPECT_EQ(report["status"], 200) << c.target;
        // The set starts with the existing passwd and grows by one path per case, so its size
        // equals the number of uploads sent so far, this one included: 1 in the first round, 2 in
        // the second.
        ASSERT_TRUE(pumpUntil([&] { return appState.hasEnded(seen.size()); })) << c.target;
        const auto& item = appState.transfers.front();
        ASSERT_TRUE(item.localURL) << c.target;
        const fs::path path = *item.localURL;
        EXPECT_EQ(path.parent_path(), downloads()) << c.target;
        // Only the beginning is compared, because the fallback names go on after "plik_".
        EXPECT_EQ(path.filename().string().rfind(c.expected, 0), 0u) << c.target << " -> " << path;
        // 255 bytes is the usual limit for one file name on Linux file systems.
        EXPECT_LE(path.filename().string().size(), 255u);
        // insert reports false for a path already in the set, which would mean that a second
        // upload went into the same file.
        EXPECT_TRUE(seen.insert(path).second) << "written twice: " << path;
        EXPECT_EQ(readFile(path), content);
    }
    EXPECT_EQ(readFile(downloads() / "passwd"), "existing");
    EXPECT_EQ(readFile(outside), "outside");
    // Equal counts show that the uploads left no stray or partial file in the folder beyond the
    // ones recorded.
    EXPECT_EQ(downloadedFiles().size(), seen.size());
}

TEST_F(UploadReceiveTest, SameNameThreeTimes) {
    for (int i = 0; i < 3; ++i) {
        // Each upload carries its own number as content, so the checks below tell which one got
        // which name. The counter goes before the extension.
        EXPECT_EQ(upload(uploadPath("photo.jpg"), writeSource("src.bin", std::to_string(i)))["status"], 200);
    }
    ASSERT_TRUE(transfersEnded(3));
    EXPECT_EQ(readFile(downloads() / "photo.jpg"), "0");
    EXPECT_EQ(readFile(downloads() / "photo (1).jpg"), "1");
    EXPECT_EQ(readFile(downloads() / "photo (2).jpg"), "2");
}

TEST_F(UploadReceiveTest, TwoParallelUploadsWithOneName) {
    // The python helper supplies PORT, KEY, TOKEN and the imports. Each thread opens its own
    // client and sends 3,000,000 copies of one letter, A or B, in small pieces so that the two
    // uploads overlap.
    const std::string output = python(R"(
a = bytes([65]) * 3_000_000
b = bytes([66]) * 3_000_000
results = {}
def send(tag, body):
    c = TunnelClient(PORT, KEY, token=TOKEN)
    results[tag] = c.request("POST", "/mirel-api/upload?name=same.bin", body=body, chunk_size=4096).status
ts = [threading.Thread(target=send, args=(t, d)) for t, d in (("a", a), ("b", b))]
[t.start() for t in ts]
[t.join() for t in ts]
print(json.dumps(results))
)");
    const json results = json::parse(output);
    EXPECT_EQ(results["a"], 200);
    EXPECT_EQ(results["b"], 200);
    ASSERT_TRUE(transfersEnded(2));
    // Either upload may win the plain name, so the test does not say which letter belongs in which
    // file.
    const std::string first = readFile(downloads() / "same.bin");
    const std::string second = readFile(downloads() / "same (1).bin");
    // The sizes are asserted first, because the next checks read the first byte of each file.
    ASSERT_EQ(first.size(), 3'000'000u);
    ASSERT_EQ(second.size(), 3'000'000u);
    EXPECT_NE(first[0], second[0]);
    // Finding no byte that differs from the first means that the file holds one sender's data
    // only, with nothing mixed in from the other.
    EXPECT_EQ(first.find_first_not_of(first[0]), std::string::npos);
    EXPECT_EQ(second.find_first_not_of(second[0]), std::string::npos);
}

TEST_F(UploadReceiveTest, IncompleteBodiesAreFailedTransfers) {
    const fs::path source = writeSource("src.bin", randomText(500'000));
    // Four cases stop after 100,000 of the 500,000 bytes, and the last sends them all but
    // announces 600,000. A reply is expected only where the phone can still read: after a half
    // close, or after sending everything it has.
    const struct {
        const char* name;
        std::vector<std::string> extra;
        bool expectReply;
    } cases[] = {
        {"cut-and-closed", {"--stop-after", "100000", "--after-stop", "close"}, false},
        {"cut-and-reset", {"--stop-after", "100000", "--after-stop", "reset"}, false},
        {"short-by-length", {"--stop-after", "100000", "--after-stop", "half_close"}, true},
        {"chunked-without-last-chunk",
         {"--chunked", "--stop-after", "100000", "--after-stop", "half_close"},
         true},
        {"announced-more", {"--content-length", "600000"}, true},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        const json report = upload(uploadPath(std::string(c.name) + ".bin"), source, c.extra);
        if (c.expectReply) {
            EXPECT_EQ(report["status"], 500) << c.name;
            EXPECT_EQ(report["body_text"], "Write failed") << c.name;
        }
        ++count;
        ASSERT_TRUE(transfersEnded(count)) << c.name;
        EXPECT_EQ(appState.transfers.front().status, TransferState::failed) << c.name;
        // The partial file has to be gone, not merely marked as failed in its record.
        EXPECT_FALSE(fs::exists(downloads() / (std::string(c.name) + ".bin"))) << c.name;
    }
    EXPECT_TRUE(downloadedFiles().empty());
    // A banner or reveal could still be queued when the last transfer ends. Pumping a little
    // longer gives it the chance to appear, so the empty lists mean something.
    pumpFor(100ms);
    EXPECT_TRUE(banner->shown.empty());
    EXPECT_TRUE(opener->revealed.empty());
}

TEST_F(UploadReceiveTest, EmptyAndUnframedBodies) {
    EXPECT_EQ(upload(uploadPath("empty.txt"), writeSource("empty", ""))["status"], 200);
    ASSERT_TRUE(transfersEnded(1));
    // A body announced as zero bytes long is complete at once, so this counts as a finished
    // transfer and leaves an empty file.
    EXPECT_EQ(appState.transfers.front().status, TransferState::completed);
    EXPECT_EQ(fs::file_size(downloads() / "empty.txt"), 0u);

    // Neither a length nor chunked coding: 500, and the empty file of that name stays.
    const json report = upload(uploadPath("unframed.txt"), writeSource("src", "data"),
                               {"--raw-headers", "--header", std::string("Authorization: Bearer ") + token});
    // The Authorization header is passed by hand along with the raw headers, so the request gets
    // past the token check and the 500 is about the missing framing.
    EXPECT_EQ(report["status"], 500);
    ASSERT_TRUE(transfersEnded(2));
    EXPECT_EQ(appState.transfers.front().status, TransferState::failed);
    EXPECT_TRUE(fs::exists(downloads() / "unframed.txt"));
    EXPECT_EQ(fs::file_size(downloads() / "unframed.txt"), 0u);
}

TEST_F(UploadReceiveTest, TransportFollowsTheUsbTunnel) {
    // Set before the upload, because the transport label in the record follows this flag. With the
    // flag left alone, the first test sees "Wi-Fi".
    appState.usbTunnelActive = true;
    EXPECT_EQ(upload(uploadPath("usb.txt"), writeSource("src", "x"))["status"], 200);
    ASSERT_TRUE(transfersEnded(1));
    EXPECT_EQ(appState.transfers.front().transport, "USB-C");
}

TEST_F(UploadReceiveTest, CancelledUploadIsRemovedAndAnswered500) {
    // This file is the signal between the two processes. The phone sends 100,000 of its 10,000,000
    // bytes, waits until the file exists, and then sends the other 99 pieces. It ignores send
    // errors there, since the receiver may have stopped taking data, and still reads the reply.
    const fs::path go = home / "go";
    ChildProcess phone(
        {"/usr/bin/python3", "-u", "-c",
         "import base64, os, time, json\nfrom fakephone import TunnelClient\n"
         "c = TunnelClient(" +
             std::to_string(port()) + ", base64.b64decode('" + keyBase64() + "'), token='" + token +
             "')\n"
             "conn = c.open()\n"
             "conn.send_head('POST /mirel-api/upload?name=big.bin HTTP/1.1', "
             "[('Authorization', 'Bearer " +
             token +
             "'), ('Content-Length', str(10_000_000))])\n"
             "conn.send(b'a' * 100_000)\n"
             "while not os.path.exists('" +
             go.string() +
             "'): time.sleep(0.02)\n"
             "try:\n"
             "    for i in range(99): conn.send(b'b' * 100_000)\n"
             "except OSError:\n"
             "    pass\n"
             "r = conn.read_response()\n"
             "print(json.dumps({'status': r.status}))\n"},
        fakePhoneEnvironment());
    // Cancelling needs the record's id, and bytes already counted show that the upload is truly
    // under way with its file open.
    ASSERT_TRUE(pumpUntil(
        [&] { return !appState.transfers.empty() && appState.transfers.front().transferredBytes > 0; }));
    EXPECT_TRUE(fs::exists(downloads() / "big.bin"));
    // The cancel comes before the signal, so the rest of the body meets a transfer that is already
    // cancelled. In the other order the upload might finish first.
    manager->cancelTransfer(appState.transfers.front().id);
    std::ofstream(go) << "";
    const auto line = phone.readLine(30s);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["status"], 500);
    ASSERT_TRUE(transfersEnded(1));
    // The record must say cancelled and not failed, although the phone gets a 500 as it does for a
    // broken upload.
    EXPECT_EQ(appState.transfers.front().status, TransferState::cancelled);
    EXPECT_FALSE(fs::exists(downloads() / "big.bin"));
}

}  // namespace
}  // namespace daverost::testing
