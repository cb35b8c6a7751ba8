/* libKload: everything the program and libKiconio may use. */
#ifndef KLOAD_H
#define KLOAD_H

#include "kload_protocol.h"

#endif
