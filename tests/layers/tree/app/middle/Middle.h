/*
 * Declares an empty class in namespace mid with a private nested class.
 */
#pragma once
#include "side/Side.h"
namespace mid {
class Middle {
    class Inner {
    };
};
}
