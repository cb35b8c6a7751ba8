/* Export macro of libKiconio: only functions marked with it are visible. */
#ifndef KICONIO_EXPORT_H
#define KICONIO_EXPORT_H

#if defined(KICONIO_BUILD)
#define KICONIO_EXPORT __attribute__((visibility("default")))
#else
#define KICONIO_EXPORT
#endif

#endif
