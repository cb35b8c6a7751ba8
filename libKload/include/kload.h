/* libKload: everything the program and libKiconio may use. */
#ifndef KLOAD_H
#define KLOAD_H

#include "kload_protocol.h"
#include "kload_loaders.h"
#include "kload_settings.h"

#endif
