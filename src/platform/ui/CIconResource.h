// Icons of the program's resources: every rendition of icon nId that the
// resources hold (16 × 16, 32 × 32 and the larger ones trays draw), in one QIcon.
#pragma once

#include <QIcon>

// Renditions live in the resource folder ":/icons/<nId>/"; an unknown id gives
// a null icon.
QIcon LoadIconResource(unsigned nId);
