// The link-page parser over the largest page it accepts (1 MiB), in the shapes that
// cost most: a page of nothing but "http:// " (every place a start, none an address),
// the same with "https:// ", the two mixed, and a page of real addresses. Prints the
// median of --runs parses of each.
#include "extlib/WebLinkParser.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

QByteArray filled(const QByteArray &piece)
{
    QByteArray page;
    page.reserve(tunelix::extlib::kMaxLinkPageBytes);
    while (page.size() + piece.size() <= tunelix::extlib::kMaxLinkPageBytes)
        page += piece;
    return page;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    const struct
    {
        const char *name;
        QByteArray page;
    } pages[] = {
        { "\"http:// \" x 131072", filled("http:// ") },
        { "\"https:// \" x 116508", filled("https:// ") },
        { "\"http:// https:// \" mixed", filled("http:// https:// ") },
        { "<a href> with real addresses", filled("<a href=\"http://127.0.0.1:8080/ring/song.mp3\">song</a>\n") },
    };
    std::printf("%-32s %12s\n", "1 MiB page", "median ms");
    for (const auto &p : pages) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray found = tunelix::extlib::extractHttpAddresses(p.page, 2047);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (found.size() > 2047)
                return 1;
        }
        std::sort(times.begin(), times.end());
        std::printf("%-32s %12.2f\n", p.name, times[times.size() / 2]);
    }
    return 0;
}
