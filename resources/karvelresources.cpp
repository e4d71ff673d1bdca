#include "karvelresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void initKarvelResources()
{
    Q_INIT_RESOURCE(karvel);
}
