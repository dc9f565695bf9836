#pragma once

// The office database's tables (docs/office-database.md) and their upgrades.

#include "office/connection.h"

namespace rs::office {

// The version this build writes; upgrades bring an older database to it.
inline constexpr int kSchemaVersion = 3;

// The database's schema version: 0 for a database without our tables.
int schemaVersion(Connection& db);

// Brings the database to kSchemaVersion, each missing upgrade in a transaction of its own (a
// failure leaves the database at the version before it). Throws rs::Error "database NAME has
// schema version N, newer than this tool's M; use a newer routesales-data" for a newer
// database, before anything is written.
void upgradeSchema(Connection& db);

} // namespace rs::office
