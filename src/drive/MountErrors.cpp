/*
 * Builds the errors shown when the phone's drive can't be mounted, with codes passed through a
 * small errno table. The folder refusals translate their own errno, while mountFailure expects a
 * code its caller has already translated.
 */
#include "drive/MountErrors.h"

#include <cerrno>
#include <utility>

namespace daverost::mounterrors {

namespace {

// Linux errno → the code the messages use.
constexpr std::pair<int, int> errnoCodes[] = {
    {ETIMEDOUT, 60},    {ECONNREFUSED, 61},
    {ECONNRESET, 61},  // the bridge ended the connection unanswered: the phone did not take it
    {EHOSTUNREACH, 61}, {ENETUNREACH, 61},
    {ENODEV, 19},
};

}  // namespace

int codeForErrno(int linuxErrno) {
    for (const auto& [from, to] : errnoCodes)
        if (from == linuxErrno) return to;
    // An errno that is not in the table passes through unchanged, so EACCES stays 13.
    return linuxErrno;
}

ServiceError mountFailure(int code) {
    // These are translated codes: a raw Linux ETIMEDOUT (110) would get the generic text, and only
    // codeForErrno turns it into 60.
    if (code == 60 || code == 61 || code == 19) return ServiceError(domain, code, serverUnavailable);
    return ServiceError(domain, code, "Błąd montowania dysku telefonu (kod " + std::to_string(code) + ")");
}

ServiceError notOwnFolder(const std::string& folder) {
    return ServiceError(domain, codeForErrno(EACCES),
                        "Nie zamontowano dysku telefonu: „" + folder +
                            "” nie jest zwykłym folderem należącym do Ciebie (to dowiązanie, plik albo "
                            "folder innego konta).");
}

ServiceError unusableDataFolder(const std::string& folder) {
    return ServiceError(
        domain, codeForErrno(EINVAL),
        "Nie zamontowano dysku telefonu: ścieżka folderu danych aplikacji „" + folder +
            "” zawiera przecinek albo znak końca wiersza, których davfs2 nie przyjmuje. Wybierz "
            "folder danych bez nich (XDG_DATA_HOME).");
}

}  // namespace daverost::mounterrors
