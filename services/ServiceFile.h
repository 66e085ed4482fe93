// The client library's connection service files: which files it reads, the
// service names they define, and whether the entry of one service is well
// formed. The connection itself is the library's (db::ConnectParams::service);
// this reads the files only to offer their names and to tell, with the file
// and the line, why a service cannot be used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

// The two files the library reads, in its order.
struct ServiceFiles {
    // The user's file: $PGSERVICEFILE, else .pg_service.conf in the home
    // directory (empty when no home directory is known).
    std::string user;
    // The user's file was named by PGSERVICEFILE: the library then insists
    // that it exists.
    bool userNamedByEnvironment = false;
    // The system's file: pg_service.conf in $PGSYSCONFDIR, else in the
    // library's own configuration folder.
    std::string system;
};

// The files as the library finds them from the environment now.
ServiceFiles LibraryServiceFiles();

// What the files offer.
struct ServiceCatalog {
    // The services defined, sorted, each once.
    std::vector<std::string> names;
    // What is wrong with the files, each naming the file and, for a line,
    // its number: a missing file, a line the library would refuse.
    std::vector<std::string> problems;
};

ServiceCatalog ReadServiceCatalog(const ServiceFiles& files);

// One service's entry as the library takes it.
struct ServiceEntry {
    std::string file;
    // keyword=value, in the file's order.
    std::vector<std::pair<std::string, std::string>> settings;

    bool Has(std::string_view keyword) const;
};

// Finds the entry of `name` where the library looks for it: the user's file
// first, the system's only when the user's does not define it. Nothing,
// with `error` naming the file and the line, when the library would refuse
// to connect with it: no such service, a missing PGSERVICEFILE, or a line of
// the entry it cannot read.
std::optional<ServiceEntry> FindServiceEntry(const std::string& name, const ServiceFiles& files,
                                             std::string& error);

}  // namespace kestrane
