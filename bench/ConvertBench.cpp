// The conversion pool alone, driven as a sync drives it but with no device behind it: every
// source of a list is named in the list's order, then taken and released in turn as the sender
// would, with the pool's own number of threads (one per core) and a converted-files folder of
// the caller's choosing, so that the time is the conversions' and nothing else's.
//   convert_bench RULE FOLDER LIST
// RULE as quillory-sync's --convert takes it ("opus:128"), FOLDER the converted files' folder
// (made when missing), LIST a file naming one source a line. Prints one line:
// "FILES CONVERTED SECONDS THREADS". A source that could not be converted is named on standard
// error and makes the exit status 1.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "convert/ConversionPool.h"
#include "convert/ConversionRule.h"
#include "convert/ConvertedCache.h"
#include "media/CMediaException.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: convert_bench RULE FOLDER LIST\n");
        return 2;
    }
    const std::optional<ConversionRule> rule = ConversionRule::parse(QString::fromLocal8Bit(argv[1]));
    if (!rule) {
        std::fprintf(stderr, "convert_bench: no conversion rule: %s\n", argv[1]);
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[3]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "convert_bench: cannot read %s\n", argv[3]);
        return 2;
    }
    std::vector<std::optional<ConversionPool::Job>> jobs;
    QTextStream lines(&list);
    while (!lines.atEnd()) {
        const QString source = lines.readLine().trimmed();
        if (!source.isEmpty()) jobs.push_back(ConversionPool::Job{source, *rule});
    }
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;

    int failures = 0;
    int cancel = 0;
    ConvertedCache cache(ConvertedCache::kDefaultMaxBytes, QString::fromLocal8Bit(argv[2]));
    const auto start = std::chrono::steady_clock::now();
    int converted = 0;
    {
        ConversionPool pool(std::move(jobs), cache, cancel);
        try {
            pool.start(order);
            for (std::size_t track : order) {
                const media::ITrackConverter::Ready ready = pool.take(track);
                if (ready.location.empty()) {
                    std::fprintf(stderr, "%s\n", ready.error.c_str());
                    ++failures;
                }
                pool.release(track);
            }
        } catch (const media::CMediaException& error) {
            std::fprintf(stderr, "convert_bench: %s\n", error.message.c_str());
            return 1;
        }
        converted = pool.converted();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu %d %.3f %u\n", order.size(), converted, seconds,
                ConversionPool::defaultThreads());
    return failures == 0 ? 0 : 1;
}
