#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "app/DesktopEntryInstaller.h"
#include "app/SendArguments.h"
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
    // Offered on the program, never as the one that opens a type.
    EXPECT_FALSE(entry.at("Desktop Entry").count("MimeType"));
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

TEST(DesktopEntry, TheWrittenEntryIsTheShippedOneWithItsPath) {
    // The same keys and texts as the entry that `cmake --install` puts in place.
    auto shipped = contents(testing::sourceDirectory() / "share/applications/daverost.desktop");
    const std::string plain = "Exec=daverost";
    for (auto at = shipped.find(plain); at != std::string::npos; at = shipped.find(plain, at + 1))
        shipped.replace(at, plain.size(), "Exec=\"/usr/bin/daverost\"");
    EXPECT_EQ(desktopEntryText("/usr/bin/daverost"), shipped);
}

// The types the earlier send entry was listed for, as a table for the desktop's lookup.
const std::vector<std::string> kFileTypes = {
    "application/octet-stream", "text/plain", "application/pdf", "application/zip", "application/x-tar",
    "application/gzip", "application/x-compressed-tar", "application/x-7z-compressed", "application/vnd.rar",
    "image/jpeg", "image/png", "image/gif", "image/webp", "image/heic", "image/heif", "image/bmp",
    "image/tiff", "image/svg+xml", "video/mp4", "video/quicktime", "video/x-matroska", "video/webm",
    "video/3gpp", "audio/mpeg", "audio/mp4", "audio/ogg", "audio/flac", "audio/x-wav",
    // Types the lookup reaches through a declared parent.
    "text/csv", "application/x-shellscript", "application/vnd.oasis.opendocument.text"};

// Runs `argv` in `folder` and waits for it; its standard output.
std::string run(const std::vector<std::string>& argv, const std::filesystem::path& folder = {}) {
    std::vector<char*> pointers;
    for (const auto& each : argv) pointers.push_back(const_cast<char*>(each.c_str()));
    pointers.push_back(nullptr);
    gchar* output = nullptr;
    GError* error = nullptr;
    const bool started = g_spawn_sync(folder.empty() ? nullptr : folder.c_str(), pointers.data(), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                      nullptr, &output, nullptr, nullptr, &error);
    EXPECT_TRUE(started) << (error ? error->message : "");
    if (error) g_error_free(error);
    std::string text = output ? output : "";
    g_free(output);
    return text;
}

// A desktop of the test's own: the temporary home, a system data folder holding a viewer
// registered for every type of the table (with the index update-desktop-database makes) and the
// MIME database, and no mimeapps.list anywhere. Programs made here record each start: the
// arguments, one file per start.
class SandboxedDesktop {
  public:
    SandboxedDesktop() : system_(home_ / "system"), viewer_(program("viewer")) {
        // The system's own folders are out of sight: data from the sandbox's, no config folder.
        const std::map<std::string, std::filesystem::path> folders = {{"XDG_DATA_DIRS", system_},
                                                                      {"XDG_CONFIG_DIRS", home_ / "etc-xdg"}};
        for (const auto& [name, folder] : folders) {
            if (const char* value = std::getenv(name.c_str())) saved_[name] = value;
            ::setenv(name.c_str(), folder.c_str(), 1);
        }
        std::filesystem::create_directories(system_ / "applications");
        std::filesystem::create_directory_symlink("/usr/share/mime", system_ / "mime");
        std::string types, index = "[MIME Cache]\n";
        for (const auto& type : kFileTypes) {
            types += type + ";";
            index += type + "=viewer.desktop;\n";
        }
        std::ofstream(system_ / "applications/viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << viewer_.string()
            << " %F\nMimeType=" << types << "\n";
        std::ofstream(system_ / "applications/mimeinfo.cache") << index;
    }
    ~SandboxedDesktop() {
        for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
            if (saved_.count(name))
                ::setenv(name, saved_[name].c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path applications() const { return home_ / ".local/share/applications"; }

    // A program that records its starts.
    std::filesystem::path program(const std::string& name, const std::string& folder = "bin") {
        const auto executable = home_ / folder / name;
        const auto records = home_ / "runs" / name;
        std::filesystem::create_directories(executable.parent_path());
        std::filesystem::create_directories(records);
        std::ofstream(executable) << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$(mktemp -p '"
                                  << records.string() << "')\"\n";
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        return executable;
    }

    // The arguments of each start of the program, $0 first.
    std::vector<std::vector<std::string>> runs(const std::string& name) const {
        std::vector<std::vector<std::string>> all;
        std::error_code error;
        for (const auto& record : std::filesystem::directory_iterator(home_ / "runs" / name, error)) {
            std::vector<std::string> arguments;
            std::istringstream in(contents(record.path()));
            for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
            all.push_back(arguments);
        }
        return all;
    }
    bool waitForRuns(const std::string& name, std::size_t count) const {
        for (int i = 0; i < 200 && runs(name).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return runs(name).size() >= count;
    }

    // What the desktop answers for each type of the table: default, registered and recommended programs.
    std::map<std::string, std::string> programsForTypes() const {
        std::map<std::string, std::string> answers;
        for (const auto& type : kFileTypes) answers[type] = run({"gio", "mime", type});
        return answers;
    }

  private:
    testing::TemporaryHome home_;
    std::filesystem::path system_;
    std::filesystem::path viewer_;
    std::map<std::string, std::string> saved_;
};

// A file opened from the file manager (a double click) goes to the program that opens its type,
// as before the app wrote its entries, and is never sent to the phone.
TEST(DesktopEntry, OpeningAFileNeverSendsIt) {
    SandboxedDesktop desktop;
    const auto executable = desktop.program("daverost");
    const auto before = desktop.programsForTypes();
    for (const auto& [type, answer] : before)
        ASSERT_NE(answer.find(": viewer.desktop\n"), std::string::npos) << type << ": " << answer;

    ASSERT_TRUE(installDesktopEntry(executable));
    // GIO learns the types of the user's entries from the folder's index, which the desktop
    // makes again when an entry changes.
    run({"update-desktop-database", desktop.applications().string()});
    ASSERT_TRUE(std::filesystem::exists(desktop.applications() / "mimeinfo.cache"));
    const auto after = desktop.programsForTypes();
    for (const auto& [type, answer] : before) EXPECT_EQ(after.at(type), answer) << type;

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
    for (const auto& file : files) {
        std::ofstream(desktop.home() / file.name, std::ios::binary) << file.bytes;
        run({"gio", "open", (desktop.home() / file.name).string()});
    }
    EXPECT_TRUE(desktop.waitForRuns("viewer", files.size()));
    EXPECT_EQ(desktop.runs("viewer").size(), files.size());
    EXPECT_TRUE(desktop.runs("daverost").empty()) << "a file was sent by opening it";
}

// The old send entry as an earlier version wrote it for `executable`.
std::string oldSendEntry(const std::filesystem::path& executable) {
    return "[Desktop Entry]\nType=Application\nName=Wyślij przez Daverost\nName[en]=Send via "
           "Daverost\nExec=" +
           desktopExecArgument(executable.string()) +
           " --send %F\nIcon=phone\nTerminal=false\nNoDisplay=true\nMimeType=text/plain;image/png;\n";
}

// Runs `install` on a thread of its own; false when it is still waiting after a while, in which
// case each FIFO is given a writer so that it can end.
bool returnsWithoutWaiting(const std::function<void()>& install,
                           const std::vector<std::filesystem::path>& fifos) {
    auto done = std::async(std::launch::async, install);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        for (const auto& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    return false;
}

// What an earlier version left, its send entry listed for file types in the folder's index, is
// taken back at the next start: the types' programs are as before it, and the rest of the index
// and the user's own mimeapps.list stay as they were.
TEST(DesktopEntry, TheNextStartTakesBackTheOldSendEntry) {
    SandboxedDesktop desktop;
    const auto executable = desktop.program("daverost");
    const auto before = desktop.programsForTypes();
    const auto mimeapps = desktop.home() / ".config/mimeapps.list";
    const std::string choices = "[Added Associations]\napplication/x-daverost-test=daverost-send.desktop;\n";
    std::ofstream(mimeapps) << choices;

    const auto entry = desktop.applications() / "daverost-send.desktop";
    const auto index = desktop.applications() / "mimeinfo.cache";
    std::string ours = "[MIME Cache]\n", mixed = "[MIME Cache]\n";
    for (const auto& type : kFileTypes) {
        ours += type + "=daverost-send.desktop;\n";
        mixed += type + (type == "text/plain" ? "=vim.desktop;daverost-send.desktop;\n"
                                              : "=daverost-send.desktop;\n");
    }
    mixed += "text/x-log=vim.desktop;\n";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {ours, std::nullopt},
        {mixed, "[MIME Cache]\ntext/plain=vim.desktop;\ntext/x-log=vim.desktop;\n"},
    };
    for (const auto& [left, kept] : cases) {
        SCOPED_TRACE(left);
        std::filesystem::create_directories(desktop.applications());
        std::ofstream(entry) << oldSendEntry(executable);
        std::ofstream(index) << left;
        ASSERT_EQ(desktop.programsForTypes().at("image/png").find(": viewer.desktop\n"), std::string::npos)
            << "the old entry is the default";

        ASSERT_TRUE(installDesktopEntry(executable));
        EXPECT_FALSE(std::filesystem::exists(entry));
        if (kept)
            EXPECT_EQ(contents(index), *kept);
        else
            EXPECT_FALSE(std::filesystem::exists(index));
        const auto after = desktop.programsForTypes();
        for (const auto& [type, answer] : before) EXPECT_EQ(after.at(type), answer) << type;
        EXPECT_EQ(contents(mimeapps), choices);
    }
}

// Only our handler leaves the index, and only from the types' lines; every other byte stays.
TEST(DesktopEntry, TheMimeCacheLosesOnlyOurHandler) {
    const std::string id = "daverost-send.desktop";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"[MIME Cache]\napplication/octet-stream=daverost-send.desktop;\n", "[MIME Cache]\n"},
        {"[MIME Cache]\ntext/plain=vim.desktop;daverost-send.desktop;emacs.desktop;\n",
         "[MIME Cache]\ntext/plain=vim.desktop;emacs.desktop;\n"},
        {"[MIME Cache]\ntext/plain=daverost-send.desktop\nimage/png=eog.desktop;\n",
         "[MIME Cache]\nimage/png=eog.desktop;\n"},
        {"[MIME Cache]\ntext/plain=vim.desktop\n", "[MIME Cache]\ntext/plain=vim.desktop\n"},
        {"[MIME Cache]\ntext/plain=old-daverost-send.desktop;daverost-send.desktop.bak;\n",
         "[MIME Cache]\ntext/plain=old-daverost-send.desktop;daverost-send.desktop.bak;\n"},
        {"[Other]\ntext/plain=daverost-send.desktop;\n", "[Other]\ntext/plain=daverost-send.desktop;\n"},
        {"[MIME Cache]\ntext/plain=vim.desktop;daverost-send.desktop;",
         "[MIME Cache]\ntext/plain=vim.desktop;"},
        {"[MIME Cache]\ntext/plain=vim.desktop;daverost-send.desktop",
         "[MIME Cache]\ntext/plain=vim.desktop;"},
        // Empty items and the other lines' spelling stay as they are.
        {"[MIME Cache]\ntext/plain=vim.desktop;;daverost-send.desktop;;emacs.desktop;\nimage/png=a;;b;\n",
         "[MIME Cache]\ntext/plain=vim.desktop;;;emacs.desktop;\nimage/png=a;;b;\n"},
        {"[MIME Cache]\ntext/plain=;daverost-send.desktop;;\nimage/png=eog.desktop;\n",
         "[MIME Cache]\nimage/png=eog.desktop;\n"},
        {"[MIME Cache]\ntext/plain=daverost-send.desktop;vim.desktop;daverost-send.desktop;\n",
         "[MIME Cache]\ntext/plain=vim.desktop;\n"},
        {"# comment=daverost-send.desktop;\n\n[MIME Cache]\n\nx-a=daverost-send.desktop;\n  \n",
         "# comment=daverost-send.desktop;\n\n[MIME Cache]\n\n  \n"},
        // Lines ended by CR LF: the CR belongs to the ending, the header is still the header.
        {"[MIME Cache]\r\ntext/plain=vim.desktop;daverost-send.desktop;\r\nimage/png=eog.desktop;\r\n",
         "[MIME Cache]\r\ntext/plain=vim.desktop;\r\nimage/png=eog.desktop;\r\n"},
        {"[MIME Cache]\r\ntext/plain=daverost-send.desktop\r\nimage/png=eog.desktop\r\n",
         "[MIME Cache]\r\nimage/png=eog.desktop\r\n"},
        {"[MIME Cache]\r\ntext/plain=vim.desktop;daverost-send.desktop\r\n",
         "[MIME Cache]\r\ntext/plain=vim.desktop;\r\n"},
        {"[MIME Cache]\ntext/plain=vim.desktop;daverost-send.desktop;\r\nimage/png=eog.desktop;\n",
         "[MIME Cache]\ntext/plain=vim.desktop;\r\nimage/png=eog.desktop;\n"},
        {"[Other]\r\ntext/plain=daverost-send.desktop;\r\n",
         "[Other]\r\ntext/plain=daverost-send.desktop;\r\n"},
    };
    for (const auto& [before, after] : cases) EXPECT_EQ(mimeCacheWithoutHandler(before, id), after) << before;
}

// The user's applications folder, where earlier versions left their send entry and listed it in
// the index.
class OldSendEntry : public ::testing::Test {
  protected:
    testing::TemporaryHome home;
    std::filesystem::path executable = home / "bin/daverost";
    std::filesystem::path applications = home / ".local/share/applications";
    std::filesystem::path entry = applications / "daverost-send.desktop";
    std::filesystem::path index = applications / "mimeinfo.cache";
    std::string indexText = "[MIME Cache]\ntext/plain=vim.desktop;daverost-send.desktop;\n";
};

// A file of the old entry's name that an earlier version did not write is the user's: it stays, and
// so do the index's lines naming it. None of them is waited on or read whole.
TEST_F(OldSendEntry, AnEntryOfThatNameNotOursStaysWithItsIndexLines) {
    const auto elsewhere = home / "elsewhere.desktop";
    const std::string ownEntry =
        "[Desktop Entry]\nType=Application\nName=Mój skrót\nExec=moje-wysyłanie %F\nMimeType=text/plain;\n";
    std::string renamed = oldSendEntry(executable);
    renamed.replace(renamed.find(" --send %F"), 10, " --send %U");

    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"the user's own entry", [&] { std::ofstream(entry) << ownEntry; }},
        {"our name, another command", [&] { std::ofstream(entry) << renamed; }},
        {"a link to an entry like ours",
         [&] {
             std::ofstream(elsewhere) << oldSendEntry(executable);
             std::filesystem::create_symlink(elsewhere, entry);
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0); }},
        {"ours, grown past any entry's size",
         [&] {
             std::ofstream(entry) << oldSendEntry(executable);
             std::filesystem::resize_file(entry, std::uintmax_t{64} << 20);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::filesystem::remove_all(applications);
        std::filesystem::create_directories(applications);
        std::ofstream(index) << indexText;
        each.make();
        const auto before = std::filesystem::symlink_status(entry).type();
        const std::string entryText = before == std::filesystem::file_type::fifo ? "" : contents(entry);

        EXPECT_TRUE(returnsWithoutWaiting([&] { installDesktopEntry(executable); }, {entry}));
        EXPECT_EQ(std::filesystem::symlink_status(entry).type(), before);
        if (before != std::filesystem::file_type::fifo) {
            EXPECT_TRUE(contents(entry) == entryText) << "the entry changed";  // too long to print
        }
        EXPECT_EQ(contents(index), indexText);
    }
}

// The index is changed only where it is a regular file of a sane size, in place of the same
// file: a link stays a link to what it named, and the file's mode is kept.
TEST_F(OldSendEntry, TheIndexIsEditedOnlyAsTheFileItIs) {
    const auto elsewhere = home / "elsewhere.cache";
    const std::string edited = "[MIME Cache]\ntext/plain=vim.desktop;\n";

    struct Case {
        const char* what;
        std::function<void()> make;
        std::optional<std::string> after;  // the index's text afterwards; none: as it was
    };
    const std::vector<Case> cases = {
        {"only its owner's",
         [&] {
             std::ofstream(index) << indexText;
             std::filesystem::permissions(index, std::filesystem::perms(0600));
         },
         edited},
        {"readable by all",
         [&] {
             std::ofstream(index) << indexText;
             std::filesystem::permissions(index, std::filesystem::perms(0664));
         },
         edited},
        {"a link",
         [&] {
             std::ofstream(elsewhere) << indexText;
             std::filesystem::create_symlink(elsewhere, index);
         },
         std::nullopt},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(index.c_str(), 0644), 0); }, std::nullopt},
        {"far larger than an index",
         [&] {
             std::ofstream(index) << indexText;
             std::filesystem::resize_file(index, std::uintmax_t{64} << 20);
         },
         std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::filesystem::remove_all(applications);
        std::filesystem::create_directories(applications);
        std::ofstream(entry) << oldSendEntry(executable);
        each.make();
        struct stat before {};
        ASSERT_EQ(::lstat(index.c_str(), &before), 0);
        const std::string text = S_ISFIFO(before.st_mode) ? "" : contents(index);

        EXPECT_TRUE(returnsWithoutWaiting([&] { installDesktopEntry(executable); }, {index}));
        EXPECT_FALSE(std::filesystem::exists(entry)) << "our old entry goes";
        struct stat after {};
        ASSERT_EQ(::lstat(index.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (each.after) {
            EXPECT_EQ(contents(index), *each.after);
        } else {
            EXPECT_EQ(after.st_ino, before.st_ino);
            if (!S_ISFIFO(before.st_mode)) {
                EXPECT_TRUE(contents(index) == text) << "the index changed";  // too long to print
            }
        }
    }
}

// A FIFO where the program writes its files is replaced without being waited on.
TEST(DesktopEntry, AFifoInPlaceOfAFileItWritesHoldsNothingUp) {
    testing::TemporaryHome home;
    const auto executable = home / "bin/daverost";
    for (const auto& file : desktopFiles(executable)) {
        SCOPED_TRACE(file.path);
        std::filesystem::create_directories(file.path.parent_path());
        std::filesystem::remove(file.path);
        ASSERT_EQ(::mkfifo(file.path.c_str(), file.mode), 0);
        EXPECT_TRUE(
            returnsWithoutWaiting([&] { EXPECT_TRUE(installDesktopEntry(executable)); }, {file.path}));
        EXPECT_EQ(contents(file.path), file.text);
    }
}

// A file of the right text with another mode is written again: a script or service menu that
// lost its execute bit is not offered, and one made executable that shouldn't be is no program.
TEST(DesktopEntry, AFileWithTheRightTextButAnotherModeIsWrittenAgain) {
    testing::TemporaryHome home;
    const auto executable = home / "bin/daverost";
    ASSERT_TRUE(installDesktopEntry(executable));
    for (const auto& file : desktopFiles(executable)) {
        for (const mode_t wrong : {mode_t{0644}, mode_t{0755}, mode_t{0600}}) {
            if (wrong == file.mode) continue;
            SCOPED_TRACE(file.path.string() + " left " + std::to_string(wrong));
            ASSERT_EQ(::chmod(file.path.c_str(), wrong), 0);
            EXPECT_TRUE(installDesktopEntry(executable));
            struct stat info {};
            ASSERT_EQ(::stat(file.path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, file.mode);
            EXPECT_EQ(contents(file.path), file.text);
        }
    }
}

// Each argument after --send as the file it names on this computer: a file URI of this computer
// as its path, another URI as the local path GIO has for it, and none of them as a name under the
// working folder. One with no local path, of another computer, or naming a NUL byte is skipped
// with a line saying so, which never shows a password.
TEST(SendArguments, EachUriStandsForItsLocalFileOrIsSkipped) {
    testing::TemporaryHome home;
    // A folder mounted through gvfs, as GIO sees it: the scheme has a local path beside it.
    const auto mounted = home / "gvfs" / "sftp:host=serwer";
    GVfs* vfs = g_vfs_get_default();
    auto* mountedPath = new std::string(mounted.string());
    ASSERT_TRUE(g_vfs_register_uri_scheme(
        vfs, "mountedfs",
        [](GVfs*, const char* uri, gpointer folder) -> GFile* {
            const std::string_view rest = std::string_view(uri).substr(std::strlen("mountedfs://serwer"));
            return g_file_new_for_path((*static_cast<std::string*>(folder) + std::string(rest)).c_str());
        },
        mountedPath, [](gpointer folder) { delete static_cast<std::string*>(folder); }, nullptr, nullptr,
        nullptr));
    const auto working = std::filesystem::current_path();
    struct Case {
        std::string argument;
        std::optional<std::string> file;  // nothing: skipped
    };
    const std::vector<Case> cases = {
        {"file:///home/ala/zdj%C4%99cie%20z%20wakacji.jpg", "/home/ala/zdjęcie z wakacji.jpg"},
        {"file://localhost/tmp/a%23b.txt", "/tmp/a#b.txt"},
        {"FILE://LocalHost/tmp/x.txt", "/tmp/x.txt"},
        {"mountedfs://serwer/dom/raport.pdf", (mounted / "dom/raport.pdf").string()},
        {"/tmp/./plain.txt", "/tmp/plain.txt"},
        {"notatki:2024.txt", (working / "notatki:2024.txt").string()},
        {"file://otherhost/etc/passwd", std::nullopt},
        {"File://OtherHost/etc/passwd", std::nullopt},
        {"file:///tmp/a%00b.txt", std::nullopt},
        {"file:///tmp/zly%zz.txt", std::nullopt},
        {"file://localhost", std::nullopt},
        {"sftp://serwer/home/ala/a.txt", std::nullopt},
        {"smb://ala:tajne-haslo@serwer/udzial/b.txt", std::nullopt},
        {"mountedfs://serwer/a%00b", std::nullopt},
    };
    for (const auto& [argument, file] : cases) {
        SCOPED_TRACE(argument);
        std::vector<std::string> arguments{"daverost", "--send", argument};
        std::vector<char*> argv;
        for (auto& each : arguments) argv.push_back(each.data());
        ::testing::internal::CaptureStderr();
        const auto files = filesToSend(static_cast<int>(argv.size()), argv.data());
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (file) {
            EXPECT_EQ(files, std::vector<std::string>{*file});
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(files, std::vector<std::string>{});
            EXPECT_NE(log.find("Pominięto"), std::string::npos) << log;
            EXPECT_EQ(log.find("tajne"), std::string::npos) << log;
        }
    }
    g_vfs_unregister_uri_scheme(vfs, "mountedfs");
}

// File names that come apart, change or turn into options when passed carelessly.
const std::vector<std::string> kHostileNames = {"zdjęcie z wakacji.jpg",
                                                "a -platform xcb.txt",
                                                "$(touch pwned).txt",
                                                "`touch pwned`",
                                                "$HOME",
                                                "-platform",
                                                "--send",
                                                "-",
                                                "it's \"q\".txt",
                                                "'",
                                                "\"",
                                                "back\\slash",
                                                "ends in\\",
                                                "new\nline",
                                                "tab\there",
                                                "*",
                                                "#hash",
                                                "~",
                                                "%F %%u",
                                                "%25F%20",
                                                "zażółć.png",
                                                "ŻÓŁW 🐢.png"};

// The send actions written for a program in an oddly named folder, and a file of each hostile name
// in the folder the file manager shows.
class SendAction : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(installDesktopEntry(executable));
        std::filesystem::create_directories(folder);
        for (const auto& name : kHostileNames) {
            std::ofstream(folder / name) << "x";
            paths.push_back((folder / name).string());
        }
    }

    SandboxedDesktop desktop;
    std::filesystem::path executable = desktop.program("daverost", "odd dir \"$x` \\ 'q' ;|&");
    std::filesystem::path folder = desktop.home() / "Pobrane";
    std::vector<std::string> paths;
};

// "Wyślij przez Daverost" in the file managers' action folders: each starts the program with --send
// and the chosen files as absolute paths, whatever the files' and the program's names hold.
TEST_F(SendAction, FileManagersOfferItOnFiles) {
    const std::vector<std::string>& names = kHostileNames;
    std::vector<std::string> expected = {executable.string(), "--send"};
    expected.insert(expected.end(), paths.begin(), paths.end());
    const auto sentOnce = [this, &expected](const std::string& how) {
        EXPECT_TRUE(desktop.waitForRuns("daverost", 1)) << how;
        EXPECT_FALSE(std::filesystem::exists(folder / "pwned")) << how;
        EXPECT_FALSE(std::filesystem::exists(desktop.home() / "pwned")) << how;
        const auto runs = desktop.runs("daverost");
        ASSERT_EQ(runs.size(), 1u) << how;
        EXPECT_EQ(runs.front(), expected) << how;
        std::filesystem::remove_all(desktop.home() / "runs/daverost");
        std::filesystem::create_directories(desktop.home() / "runs/daverost");
    };

    const auto data = desktop.home() / ".local/share";
    // Nautilus and Caja name the files relative to the folder they run the script in, or in full.
    for (const auto& script : {data / "nautilus/scripts/Wyślij przez Daverost",
                               desktop.home() / ".config/caja/scripts/Wyślij przez Daverost"}) {
        std::vector<std::string> argv = {script.string()};
        argv.insert(argv.end(), names.begin(), names.end() - 1);
        argv.push_back(paths.back());
        run(argv, folder);
        sentOnce(script.string());
        EXPECT_EQ(std::filesystem::status(script).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0755));
    }

    // KIO expands the action's Exec line by the desktop entry rules, as GIO does.
    for (const auto& menu : {data / "kio/servicemenus/daverost-send.desktop",
                             data / "kservices5/ServiceMenus/daverost-send.desktop"}) {
        const auto groups = readDesktopEntry(menu);
        ASSERT_TRUE(groups.count("Desktop Action send-files")) << menu;
        EXPECT_EQ(groups.at("Desktop Entry").at("Type"), "Service");
        EXPECT_EQ(groups.at("Desktop Entry").at("MimeType"), "all/allfiles;");
        EXPECT_EQ(groups.at("Desktop Entry").at("Actions"), "send-files;");
        EXPECT_EQ(groups.at("Desktop Action send-files").at("Name"), "Wyślij przez Daverost");
        EXPECT_EQ(std::filesystem::status(menu).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0755));
        const std::string launcher = "[Desktop Entry]\nType=Application\nName=x\nExec=" +
                                     groups.at("Desktop Action send-files").at("Exec") + "\n";
        GKeyFile* keys = g_key_file_new();
        ASSERT_TRUE(
            g_key_file_load_from_data(keys, launcher.c_str(), launcher.size(), G_KEY_FILE_NONE, nullptr));
        GDesktopAppInfo* app = g_desktop_app_info_new_from_keyfile(keys);
        g_key_file_unref(keys);
        ASSERT_NE(app, nullptr);
        GList* files = nullptr;
        for (const auto& path : paths) files = g_list_append(files, g_file_new_for_path(path.c_str()));
        EXPECT_TRUE(g_app_info_launch(G_APP_INFO(app), files, nullptr, nullptr));
        g_list_free_full(files, g_object_unref);
        g_object_unref(app);
        sentOnce(menu.string());
    }
}

// How a Nemo puts the chosen files into an action's Exec line for %F (paths) and %U (URIs), as
// its own sample action documents it: before 5.6 each goes in as it is, enclosed in the quotes that
// Quote names with nothing inside escaped, or with its spaces escaped under EscapeSpaces. From 5.6
// EscapeSpaces does nothing and each is passed on whole whatever the keys say: quoted for the
// shell, in the quotes that Quote names when it is set. Either then splits the line with GLib's
// shell parser and starts the program without a shell.
enum class NemoRelease { before56, since56 };

std::string nemoInserted(NemoRelease nemo, const std::string& item, const std::string& quote,
                         bool escapeSpaces) {
    if (nemo == NemoRelease::before56) {
        const std::map<std::string, std::string> marks = {
            {"double", "\""}, {"single", "'"}, {"backtick", "`"}};
        if (marks.count(quote)) return marks.at(quote) + item + marks.at(quote);
        std::string escaped;
        for (const char c : item) {
            if (c == ' ' && escapeSpaces) escaped += '\\';
            escaped += c;
        }
        return escaped;
    }
    if (quote == "double") {
        std::string quoted = "\"";
        for (const char c : item) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }
    gchar* quoted = g_shell_quote(item.c_str());
    std::string text = quoted;
    g_free(quoted);
    return text;
}

// The arguments the action's program gets from `nemo` for `paths`; nothing when the line can't
// be split.
std::optional<std::vector<std::string>> nemoArguments(NemoRelease nemo, GKeyFile* action,
                                                      const std::vector<std::string>& paths) {
    const auto value = [action](const char* key) {
        gchar* text = g_key_file_get_string(action, "Nemo Action", key, nullptr);
        std::optional<std::string> found;
        if (text) found = text;
        g_free(text);
        return found;
    };
    const std::string exec = value("Exec").value_or("");
    const std::string quote = value("Quote").value_or("");
    const std::string separator = value("Separator").value_or(" ");
    const bool escapeSpaces = value("EscapeSpaces") == "true";
    const auto inserted = [&](bool uris) {
        std::string list;
        for (const auto& path : paths) {
            GFile* file = g_file_new_for_path(path.c_str());
            gchar* uri = g_file_get_uri(file);
            if (!list.empty()) list += separator;
            list += nemoInserted(nemo, uris ? std::string(uri) : path, quote, escapeSpaces);
            g_free(uri);
            g_object_unref(file);
        }
        return list;
    };
    std::string line;
    for (std::size_t at = 0; at < exec.size(); ++at) {
        const char next = at + 1 < exec.size() ? exec[at + 1] : '\0';
        if (exec[at] != '%' || (next != '%' && next != 'F' && next != 'U')) {
            line += exec[at];
            continue;
        }
        line += next == '%' ? "%" : inserted(next == 'U');
        ++at;
    }
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) return std::nullopt;
    std::vector<std::string> arguments;
    for (gchar** each = argv; *each; ++each) arguments.push_back(*each);
    g_strfreev(argv);
    return arguments;
}

// Nemo's action hands the program each chosen file whole, in the Nemo of long-term distributions
// (before 5.6) and in later ones: the program reads each as the file chosen, none as an option.
TEST_F(SendAction, NemoHandsEveryFileWholeInEachRelease) {
    // Nemo's working folder holds files named like pieces of the chosen ones.
    for (const auto& piece : {"z", "wakacji.jpg", "xcb.txt", "a", "it's", "q.txt"})
        std::ofstream(folder / piece) << "another file";

    const auto action = desktop.home() / ".local/share/nemo/actions/daverost-send.nemo_action";
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, action.c_str(), G_KEY_FILE_NONE, nullptr));
    const auto value = [keys](const char* key) {
        gchar* text = g_key_file_get_string(keys, "Nemo Action", key, nullptr);
        const std::string found = text ? text : "";
        g_free(text);
        return found;
    };
    EXPECT_EQ(value("Name"), "Wyślij przez Daverost");
    EXPECT_EQ(value("Selection"), "notnone");
    EXPECT_EQ(value("Extensions"), "nodirs;");

    for (const auto& [release, nemo] :
         {std::pair{"before 5.6", NemoRelease::before56}, std::pair{"5.6", NemoRelease::since56}}) {
        SCOPED_TRACE(std::string("Nemo ") + release);
        for (const auto& sample : {std::vector<std::string>{paths.front()}, paths}) {
            const auto arguments = nemoArguments(nemo, keys, sample);
            ASSERT_TRUE(arguments.has_value()) << "the line can't be split";
            run(*arguments, folder);
            ASSERT_TRUE(desktop.waitForRuns("daverost", 1));
            const auto runs = desktop.runs("daverost");
            ASSERT_EQ(runs.size(), 1u);
            const auto& got = runs.front();
            ASSERT_EQ(got.size(), sample.size() + 2) << "a file came in pieces";
            EXPECT_EQ(got[0], executable.string());
            EXPECT_EQ(got[1], "--send");
            for (std::size_t i = 2; i < got.size(); ++i) EXPECT_NE(got[i].front(), '-') << got[i];
            std::vector<char*> argv;
            for (const auto& argument : got) argv.push_back(const_cast<char*>(argument.c_str()));
            EXPECT_EQ(filesToSend(static_cast<int>(argv.size()), argv.data()), sample);
            EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
            std::filesystem::remove_all(desktop.home() / "runs/daverost");
            std::filesystem::create_directories(desktop.home() / "runs/daverost");
        }
    }
    g_key_file_unref(keys);
}

}  // namespace
}  // namespace daverost
