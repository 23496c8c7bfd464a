// Opening the history's database file: the steps of ScanHistory's
// construction, apart from the object.
#pragma once

#include <boost/filesystem/path.hpp>
#include <sqlite3.h>

namespace halvern {

// The table's DDL, exactly as every history file holds it; the TAB after
// `action` is part of the stored schema text.
inline constexpr char kCreateScanEntriesSql[] =
    "CREATE TABLE IF NOT EXISTS 'scan_entries' (id INTEGER NOT NULL UNIQUE,file_name TEXT NOT "
    "NULL,where_from TEXT,scan_result INTEGER NOT NULL,action\tINTEGER NOT NULL,application "
    "TEXT,details TEXT,timestamp INTEGER NOT NULL,PRIMARY KEY('id' AUTOINCREMENT))";

// An open connection (default serialized mode, default file layer) to the
// file at `path` holding the table; the caller owns it and closes it with
// sqlite3_close. Throws as ScanHistory's constructor describes and then
// leaves no connection open.
sqlite3* OpenHistoryDatabase(const boost::filesystem::path& path);

}  // namespace halvern
