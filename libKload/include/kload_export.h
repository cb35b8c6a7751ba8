/* Export macro of libKload: only functions marked with it are visible. */
#ifndef KLOAD_EXPORT_H
#define KLOAD_EXPORT_H

#if defined(KLOAD_BUILD)
#define KLOAD_EXPORT __attribute__((visibility("default")))
#else
#define KLOAD_EXPORT
#endif

#endif
