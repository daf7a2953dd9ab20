// Measures how many rows a ledger hands out and takes back a second (a claim, then the end of
// that claim as done: what a station asks of its ledger for each device) with one station and
// with several at once, each on its own connection, on each store: an SQLite file and a
// PostgreSQL server. A device takes seconds; the ledger must never be what a station waits for.

#include "provision/ledger/Ledger.h"
#include "provision/ledger/PostgresDatabase.h"
#include "provision/ledger/SqliteDatabase.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace krn::bench {
namespace {

using cli::Ledger;
using Connect = std::function<std::unique_ptr<cli::SqlDatabase>()>;

struct Options {
    std::vector<int> stations{1, 8};
    int rows = 2000;
    std::string postgres; // a connection string; empty: PostgreSQL is left out
};

std::unique_ptr<Ledger> open(const Connect& connect) {
    std::string error;
    auto ledger = Ledger::open(connect(), error);
    if (!ledger) {
        throw std::runtime_error(error);
    }
    return ledger;
}

// A stock of `rows` rows, as a values file of SIM PINs and FTP accounts would give.
void fill(Ledger& ledger, int rows) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("krn-ledger-bench-" + std::to_string(getpid()) + ".csv");
    std::string csv = "SimPin,FtpUserName\n";
    for (int i = 0; i < rows; ++i) {
        csv += std::to_string(100000 + i) + ",terminal-" + std::to_string(i) + "\n";
    }
    FILE* file = std::fopen(dir.c_str(), "w");
    std::fwrite(csv.data(), 1, csv.size(), file);
    std::fclose(file);
    std::string error;
    const auto values = cli::ValuesFile::read(dir, error);
    std::filesystem::remove(dir);
    const auto keyed = values ? cli::KeyedRows::of(*values, "bench.csv", {}, error) : std::nullopt;
    cli::Ledger::Imported imported;
    if (!keyed || !ledger.import(*keyed, cli::Claimant::thisProcess(), imported, error)) {
        throw std::runtime_error(error);
    }
}

// Every station claims and finishes rows until none is left; cycles a second over them all.
double cyclesPerSecond(const Connect& connect, int stations, int rows) {
    fill(*open(connect), rows);
    std::vector<std::unique_ptr<Ledger>> ledgers;
    for (int i = 0; i < stations; ++i) {
        ledgers.push_back(open(connect));
    }
    std::atomic<int> cycles = 0;
    std::atomic<bool> failed = false;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < stations; ++i) {
        threads.emplace_back([&, i] {
            const cli::Claimant who = cli::Claimant::thisProcess("/dev/ttyUSB" + std::to_string(i));
            std::string error;
            for (;;) {
                std::optional<cli::LedgerEntry> row;
                if (!ledgers[i]->claim(who, row, error) || !row) {
                    failed = failed || !error.empty();
                    return;
                }
                if (ledgers[i]->finish(*row, cli::RowState::Done, "", error) !=
                    cli::Ledger::Finished::Recorded) {
                    failed = true;
                    return;
                }
                ++cycles;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (failed || cycles != rows) {
        throw std::runtime_error("a station failed after " + std::to_string(cycles) + " cycles");
    }
    return cycles / wall.count();
}

} // namespace
} // namespace krn::bench

int main(int argc, char** argv) {
    using namespace krn::bench;
    Options options;
    CLI::App app{"Claim-and-finish cycles a second of the provisioning ledger"};
    app.add_option("--stations", options.stations, "Stations at once, each its own connection")
        ->capture_default_str();
    app.add_option("--rows", options.rows, "Rows each measurement hands out")
        ->capture_default_str();
    app.add_option("--postgres", options.postgres,
                   "Connection string of a PostgreSQL database to measure in (its schema "
                   "krn_ledger_bench is made and dropped)");
    CLI11_PARSE(app, argc, argv);

    std::printf("| store | stations | rows | cycles/s |\n|---|---|---|---|\n");
    int measurement = 0;
    for (const int stations : options.stations) {
        const auto file = std::filesystem::temp_directory_path() /
                          ("krn-ledger-bench-" + std::to_string(getpid()) + "-" +
                           std::to_string(measurement++) + ".ledger");
        const double sqlite =
            cyclesPerSecond([&] { return std::make_unique<krn::cli::SqliteDatabase>(file); },
                            stations, options.rows);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(file.string() + suffix);
        }
        std::printf("| SQLite | %d | %d | %.0f |\n", stations, options.rows, sqlite);
        std::fflush(stdout);
        if (options.postgres.empty()) {
            continue;
        }
        const std::string schema = "krn_ledger_bench";
        krn::cli::PostgresDatabase admin(options.postgres);
        admin.run("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        admin.run("CREATE SCHEMA " + schema);
        const std::string uri = options.postgres +
                                (options.postgres.find('?') == std::string::npos ? "?" : "&") +
                                "options=-csearch_path%3D" + schema;
        const double postgres =
            cyclesPerSecond([&] { return std::make_unique<krn::cli::PostgresDatabase>(uri); },
                            stations, options.rows);
        admin.run("DROP SCHEMA " + schema + " CASCADE");
        std::printf("| PostgreSQL | %d | %d | %.0f |\n", stations, options.rows, postgres);
        std::fflush(stdout);
    }
    return 0;
}
