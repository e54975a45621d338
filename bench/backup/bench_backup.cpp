// Encryption throughput of the backup codec against a bare OpenSSL AES-256-CTR pass over the same
// bytes, and the in-memory export and import of 100,000 work logs. `--smoke` shrinks the sizes.

#include "backup/tarvenbackup.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

// Set only by main before the benchmarks run; bufferSize and logCount read it inside each
// benchmark, so it has to be set before RunSpecifiedBenchmarks.
bool smoke = false;
const QString password = QStringLiteral("bench password");

// Smoke runs use 1 << 16 = 65,536 bytes; full runs use 64 << 20 = 67,108,864 bytes (64 MiB). Both
// fit in the int that the OpenSSL calls below take.
qsizetype bufferSize() {
    return smoke ? (1 << 16) : (64 << 20);
}
std::size_t logCount() {
    return smoke ? 1000 : 100000;
}

// Each log has the same fields. Only the id suffix (100000000000 + i, twelve digits for any count
// used here) and the project name change. The name cycles through 37 values via i % 37.
std::vector<TarvenBackup::Json> makeLogs(std::size_t count) {
    std::vector<TarvenBackup::Json> logs;
    logs.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        logs.push_back({{"id", "0b6f3c1e-7d2a-4c5e-9f10-" + std::to_string(100000000000 + i)},
                        {"project_name", "Project " + std::to_string(i % 37)},
                        {"start_time", "2026-03-05T08:00:00.000"},
                        {"end_time", "2026-03-05T16:30:00.000"},
                        {"hourly_rate", 25.0},
                        {"daily_flat_rate", 0.0},
                        {"break_minutes", 30},
                        {"include_break", false},
                        {"saved_tax", 21.0}});
    return logs;
}

// The key is derived once, outside the loop, so key derivation is never timed. Creating,
// initialising and freeing a cipher context happens in every iteration, so that setup cost is part
// of each pass.
void BM_OpensslCtr(benchmark::State& state) {
    const QByteArray key = TarvenBackup::deriveKey(password);
    const QByteArray iv(16, '\x01');
    QByteArray data(bufferSize(), 'a');
    for (auto _ : state) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int length = 0;
        EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData()));
        auto* bytes = reinterpret_cast<unsigned char*>(data.data());
        // This encrypts in place, with the same pointer as input and output. CTR output is as long
        // as its input, so one update covers the whole buffer. From the second iteration on, the
        // buffer already holds ciphertext; in CTR the key stream does not depend on the data.
        EVP_EncryptUpdate(context, bytes, &length, bytes, int(data.size()));
        EVP_CIPHER_CTX_free(context);
        // This keeps the compiler from discarding the encryption, whose result is otherwise never
        // read.
        benchmark::DoNotOptimize(data.data());
    }
    // Bytes per iteration times iterations lets the report show throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

// The same, written into a new buffer as a whole-file encryption must (no warm buffer to reuse).
void BM_OpensslCtrNewBuffer(benchmark::State& state) {
    const QByteArray key = TarvenBackup::deriveKey(password);
    const QByteArray iv(16, '\x01');
    const QByteArray data(bufferSize(), 'a');
    for (auto _ : state) {
        // A fresh output buffer is allocated each pass. Qt::Uninitialized skips zero-filling, so
        // the allocation is timed without a memset.
        QByteArray out(data.size(), Qt::Uninitialized);
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int length = 0;
        EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData()));
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

// This times the whole TarvenBackup::encrypt call, so comparing it with the two OpenSSL runs shows
// the cost the codec adds beyond the cipher pass.
void BM_BackupEncrypt(benchmark::State& state) {
    const QByteArray document(bufferSize(), 'a');
    for (auto _ : state) {
        QByteArray file = TarvenBackup::encrypt(document, password);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * document.size());
}

void BM_BackupDecrypt(benchmark::State& state) {
    // The encrypted file is built once, outside the loop, so only decryption is timed.
    const QByteArray file = TarvenBackup::encrypt(QByteArray(bufferSize(), 'a'), password);
    for (auto _ : state) {
        QByteArray document = TarvenBackup::decrypt(file, password);
        benchmark::DoNotOptimize(document.data());
    }
    // The byte count is the file size minus 32, taken as the decrypted document's size, which
    // keeps the figure comparable with BM_BackupEncrypt.
    state.SetBytesProcessed(int64_t(state.iterations()) * (file.size() - 32));
}

// Export in memory: the document of all logs and the profile, encrypted.
void BM_Export(benchmark::State& state) {
    // The logs and the profile are built before timing starts. Each iteration times building the
    // document plus encrypting it.
    const auto logs = makeLogs(logCount());
    const TarvenBackup::Json profile = {{"id", 1}, {"first_name", "Ana"}, {"lastname", "Ruiz"}};
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray file = TarvenBackup::encrypt(
            TarvenBackup::buildDocument(logs, profile, QStringLiteral("2026-03-01T14:05:00.000")), password);
        // The size from the last iteration is reported as file_MiB: bytes divided by 1,048,576.
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["logs"] = double(logs.size());
    state.counters["file_MiB"] = double(size) / (1 << 20);
}

// Import in memory: decryption, parsing and taking the ids off, as before the bulk request.
void BM_Import(benchmark::State& state) {
    const auto logs = makeLogs(logCount());
    const QByteArray file = TarvenBackup::encrypt(
        TarvenBackup::buildDocument(logs, std::nullopt, QStringLiteral("2026-03-01T14:05:00.000")), password);
    for (auto _ : state) {
        // Each iteration decrypts and parses afresh, so the id removal below works on a full
        // document every time and never on one already stripped.
        TarvenBackup::Json document = TarvenBackup::parseDocument(TarvenBackup::decrypt(file, password));
        for (auto& log : document["work_logs"])
            log.erase("id");
        benchmark::DoNotOptimize(document);
    }
    state.counters["logs"] = double(logs.size());
}

} // namespace

// All six benchmarks report in milliseconds.
BENCHMARK(BM_OpensslCtr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslCtrNewBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::vector<char*> args;
    // "--smoke" only sets the flag and is left out of the list. Every other argument, argv[0]
    // included, goes to Google Benchmark in its original order.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            args.push_back(argv[i]);
    }
    // Initialize takes the count by pointer and may rewrite it and the array as it consumes its
    // own flags, so a local count over the filtered list is passed.
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
