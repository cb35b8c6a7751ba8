/* Export macro of libKprint: only functions marked with it are visible. */
#ifndef KPRINT_EXPORT_H
#define KPRINT_EXPORT_H

#if defined(KPRINT_BUILD)
#define KPRINT_EXPORT __attribute__((visibility("default")))
#else
#define KPRINT_EXPORT
#endif

#endif
