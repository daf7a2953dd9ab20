#pragma once

#include <gtest/gtest.h>

/// Skips the test when `server` (a TestPostgres, an OwnPostgres or a store of the ledger's typed
/// cases) has no server here and need not have one; fails it when a server that must be there is
/// not (KRN_REQUIRE_POSTGRES=1).
#define KRN_SKIP_UNLESS_SERVER(server)                                                             \
    do {                                                                                           \
        if (!(server).available() && !(server).skipped().empty()) {                                \
            GTEST_SKIP() << (server).skipped();                                                    \
        }                                                                                          \
        ASSERT_TRUE((server).available());                                                         \
    } while (false)
