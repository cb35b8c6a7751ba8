#pragma once
#include "base/Other.h"
#include "middle/Middle.h"
#include <QtCore/QString>
#include "QtCore/QRect"
