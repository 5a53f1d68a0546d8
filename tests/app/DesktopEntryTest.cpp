#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/DesktopEntryInstaller.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

// The desktop entry's groups and keys.
std::map<std::string, std::map<std::string, std::string>> readDesktopEntry(
    const std::filesystem::path& file) {
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::ifstream in(file);
    std::string line, group;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const auto equals = line.find('=');
        if (equals != std::string::npos) groups[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return groups;
}

TEST(DesktopEntry, ItsActionSendsTheChosenFilesThroughTheRunningProgram) {
    const auto entry = readDesktopEntry(testing::sourceDirectory() / "share/applications/daverost.desktop");
    ASSERT_TRUE(entry.count("Desktop Entry"));
    EXPECT_EQ(entry.at("Desktop Entry").at("Type"), "Application");
    EXPECT_EQ(entry.at("Desktop Entry").at("Exec"), "daverost");
    EXPECT_EQ(entry.at("Desktop Entry").at("Actions"), "send-files;");
    ASSERT_TRUE(entry.count("Desktop Action send-files"));
    // %F: local paths, any number of them.
    EXPECT_EQ(entry.at("Desktop Action send-files").at("Exec"), "daverost --send %F");
}

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The app writes its own entry, pointing at itself, wherever it runs from; the desktop's own
// launcher (gio) must start exactly that program from it.
TEST(DesktopEntry, TheProgramInstallsItsOwnEntryPointingAtItself) {
    testing::TemporaryHome home;
    const auto entryFile = home / ".local/share/applications/daverost.desktop";
    const auto record = home / "started-with";
    // (GLib looks for the program before it undoes "%%", so a "%" in the path can't be tried here.)
    for (const std::string folder : {"bin", "odd dir \"$x` \\ 'q'", "Zażółć (kopia)"}) {
        SCOPED_TRACE(folder);
        const auto executable = home / folder / "daverost";
        std::filesystem::create_directories(executable.parent_path());
        {
            std::ofstream script(executable);
            script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << "'\n";
        }
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        std::filesystem::remove(record);

        ASSERT_TRUE(installDesktopEntry(executable));
        const auto entry = readDesktopEntry(entryFile);
        ASSERT_TRUE(entry.count("Desktop Action send-files"));
        const std::string exec = entry.at("Desktop Entry").at("Exec");
        EXPECT_EQ(entry.at("Desktop Action send-files").at("Exec"), exec + " --send %F");
        EXPECT_EQ(entry.at("Desktop Entry").at("Actions"), "send-files;");

        const std::string command = "env XDG_DATA_HOME='" + (home / ".local/share").string() +
                                    "' gio launch '" + entryFile.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(contents(record), executable.string() + "\n") << "gio started the program itself";
    }

    // Unchanged: left alone. Stale (another build, the shipped "daverost"): replaced.
    struct stat before {};
    ASSERT_EQ(::stat(entryFile.c_str(), &before), 0);
    const auto last = home / "Zażółć (kopia)" / "daverost";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(installDesktopEntry(last));
    struct stat after {};
    ASSERT_EQ(::stat(entryFile.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    std::ofstream(entryFile) << contents(testing::sourceDirectory() / "share/applications/daverost.desktop");
    ASSERT_TRUE(installDesktopEntry(last));
    EXPECT_EQ(contents(entryFile), desktopEntryText(last));
}

TEST(DesktopEntry, TheWrittenEntriesAreTheShippedOnesWithTheirPath) {
    // The same keys and texts as the entries that `cmake --install` puts in place.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"daverost.desktop", desktopEntryText("/usr/bin/daverost")},
        {"daverost-send.desktop", sendEntryText("/usr/bin/daverost")},
    };
    for (const auto& [name, written] : entries) {
        auto shipped = contents(testing::sourceDirectory() / "share/applications" / name);
        const std::string plain = "Exec=daverost";
        for (auto at = shipped.find(plain); at != std::string::npos; at = shipped.find(plain, at + 1))
            shipped.replace(at, plain.size(), "Exec=\"/usr/bin/daverost\"");
        EXPECT_EQ(written, shipped) << name;
    }
}

// The programs GIO (the lookup of GNOME's, Xfce's and LXDE's file managers) offers on a file:
// desktop id and name of each.
std::vector<std::pair<std::string, std::string>> offeredFor(const std::filesystem::path& file,
                                                            std::string* contentType) {
    GFile* handle = g_file_new_for_path(file.c_str());
    GFileInfo* info = g_file_query_info(handle, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    std::vector<std::pair<std::string, std::string>> offered;
    if (info) {
        *contentType = g_file_info_get_content_type(info);
        GList* apps = g_app_info_get_all_for_type(contentType->c_str());
        for (GList* each = apps; each; each = each->next) {
            auto* app = G_APP_INFO(each->data);
            offered.emplace_back(g_app_info_get_id(app), g_app_info_get_name(app));
        }
        g_list_free_full(apps, g_object_unref);
        g_object_unref(info);
    }
    g_object_unref(handle);
    return offered;
}

// "Wyślij przez Daverost" is offered on text and binary files of any type GIO derives from the
// declared ones, and choosing it hands the file to the program with --send.
TEST(DesktopEntry, FileManagersOfferTheSendEntryOnAnyFile) {
    testing::TemporaryHome home;
    const auto record = home / "started-with";
    const auto executable = home / "bin" / "daverost";
    std::filesystem::create_directories(executable.parent_path());
    std::ofstream(executable) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << "'\n";
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    // A handler the user already had stays.
    const auto cache = home / ".local/share/applications/mimeinfo.cache";
    std::filesystem::create_directories(cache.parent_path());
    std::ofstream(cache) << "[MIME Cache]\ntext/plain=vim.desktop;\n";
    ASSERT_TRUE(installDesktopEntry(executable));
    EXPECT_NE(contents(cache).find("text/plain=vim.desktop;daverost-send.desktop;\n"), std::string::npos);

    struct FileCase {
        const char* name;
        std::string bytes;
    };
    const std::vector<FileCase> files = {
        {"notatka.txt", "zwykły tekst\n"},
        {"tabela.csv", "a,b\n1,2\n"},
        {"dane.bin", std::string("\0\x01\x02\xff\xfe binary", 12)},
        {"bez rozszerzenia", "#!/bin/sh\necho\n"},
        {"zdjęcie.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"IMG_0001.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11)},
        {"umowa.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"},
        {"film.mp4", std::string("\0\0\0\x18"
                                 "ftypmp42\0\0\0\0mp42isom",
                                 24)},
        {"archiwum.zip", std::string("PK\x03\x04\x14\0\0\0", 8)},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        const auto file = home / c.name;
        std::ofstream(file, std::ios::binary) << c.bytes;
        std::string type;
        const auto offered = offeredFor(file, &type);
        const auto send = std::find_if(offered.begin(), offered.end(),
                                       [](const auto& app) { return app.first == "daverost-send.desktop"; });
        ASSERT_NE(send, offered.end()) << "not offered on " << type;
        EXPECT_EQ(send->second, "Wyślij przez Daverost");

        std::filesystem::remove(record);
        GDesktopAppInfo* app = g_desktop_app_info_new("daverost-send.desktop");
        ASSERT_NE(app, nullptr);
        GFile* handle = g_file_new_for_path(file.c_str());
        GList* list = g_list_append(nullptr, handle);
        EXPECT_TRUE(g_app_info_launch(G_APP_INFO(app), list, nullptr, nullptr));
        g_list_free(list);
        g_object_unref(handle);
        g_object_unref(app);
        for (int i = 0; i < 200 && contents(record).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(contents(record), executable.string() + "\n--send\n" + file.string() + "\n");
    }
}

// Our handler joins the others of the type, once; the rest of the cache is left as it was.
TEST(DesktopEntry, TheMimeCacheGainsTheHandlerOnce) {
    const std::string type = "application/octet-stream", id = "daverost-send.desktop";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "[MIME Cache]\napplication/octet-stream=daverost-send.desktop;\n"},
        {"[MIME Cache]\ntext/plain=vim.desktop;\n",
         "[MIME Cache]\napplication/octet-stream=daverost-send.desktop;\ntext/plain=vim.desktop;\n"},
        {"[MIME Cache]\napplication/octet-stream=hex.desktop\n",
         "[MIME Cache]\napplication/octet-stream=hex.desktop;daverost-send.desktop;\n"},
        {"[MIME Cache]\napplication/octet-stream=hex.desktop;daverost-send.desktop;\n",
         "[MIME Cache]\napplication/octet-stream=hex.desktop;daverost-send.desktop;\n"},
        {"[MIME Cache]\napplication/octet-stream=old-daverost-send.desktop;\n",
         "[MIME Cache]\napplication/octet-stream=old-daverost-send.desktop;daverost-send.desktop;\n"},
        {"[Other]\napplication/octet-stream=x.desktop;\n",
         "[Other]\napplication/octet-stream=x.desktop;\n[MIME "
         "Cache]\napplication/octet-stream=daverost-send.desktop;\n"},
    };
    for (const auto& [before, after] : cases)
        EXPECT_EQ(mimeCacheWithHandler(before, type, id), after) << before;
}

}  // namespace
}  // namespace daverost
