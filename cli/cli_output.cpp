/*
 * Writes one line at a time to stdout or stderr as UTF-8, so both streams get the same encoding
 * and flushing.
 */
#include "cli/cli_output.h"

#include <cstdio>

namespace quellin {

namespace {
void print_to(std::FILE *stream, const QString &line)
{
    // One buffer holds text and newline, so they leave in a single write.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void print_out(const QString &line) { print_to(stdout, line); }
void print_err(const QString &line) { print_to(stderr, line); }

} // namespace quellin
