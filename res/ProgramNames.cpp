/*
 * Looks up the product name on each call; the other two names are literals.
 */
#include "res/ProgramNames.h"

#include "res/CStringTable.h"

SProgramNames ProgramNames()
{
    SProgramNames names;
    names.strName = LoadString(IDS_PRODUCT_NAME);
    names.strId = "velmora";
    names.strTraceVariable = "VELMORA_VERBOSE";
    return names;
}
