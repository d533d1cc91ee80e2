/* Stand-in of the device's system log entry: writes each record as one line on standard error,
 * "system log: type T level L domain 0xD tag: text", reading the "%{public}" and "%{private}"
 * conversions of the device's formats as plain ones. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static void plain_format(const char *fmt, char *out, size_t size)
{
    static const char *const markers[] = {"{public}", "{private}"};
    size_t n = 0;
    while (*fmt != '\0' && n + 1 < size) {
        out[n++] = *fmt;
        if (*fmt++ == '%') {
            for (size_t m = 0; m < sizeof markers / sizeof markers[0]; ++m) {
                if (strncmp(fmt, markers[m], strlen(markers[m])) == 0) {
                    fmt += strlen(markers[m]);
                    break;
                }
            }
        }
    }
    out[n] = '\0';
}

int HiLogPrint(int type, int level, unsigned int domain, const char *tag, const char *fmt, ...)
{
    char format[512];
    char text[1024];
    va_list args;
    plain_format(fmt, format, sizeof format);
    va_start(args, fmt);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return fprintf(stderr, "system log: type %d level %d domain 0x%X %s: %s\n", type, level, domain, tag, text);
}
