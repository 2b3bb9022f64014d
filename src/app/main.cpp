/*
 * Process entry that hands argc and argv to qmain::qMain unchanged.
 */
#include "app/qmain.h"

int main(int argc, char** argv)
{
    return qmain::qMain(argc, argv);
}
