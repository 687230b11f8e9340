/*
 * Forwards each C entry point to the one process-wide bridge, passing on just the parameters it
 * takes. The bridge is fetched inside the try block, so an exception thrown while it is being
 * constructed also ends as kComponentMissing. The catch branches write nothing to out, so that
 * result may come without a text.
 */
#include "VendralExports.h"

#include "MedicalInsuranceBridge.h"

// No exception may leave an export: the caller is C.

extern "C" int mv_interface_init(int, void **, char **out, char **, int *)
{
    try {
        return MedicalInsuranceBridge::instance().init(out);
    } catch (...) {
        return MedicalInsuranceBridge::kComponentMissing;
    }
}

extern "C" int mv_interface_call(int argc, void **argv, char **out, char **, int *sizes)
{
    try {
        return MedicalInsuranceBridge::instance().call(argc, argv, sizes, out);
    } catch (...) {
        return MedicalInsuranceBridge::kComponentMissing;
    }
}

extern "C" int mv_interface_destroy(int, void **, char **out, char **, int *)
{
    try {
        return MedicalInsuranceBridge::instance().destroy(out);
    } catch (...) {
        return MedicalInsuranceBridge::kComponentMissing;
    }
}

extern "C" int mv_interface_print(int argc, void **argv, char **out, char **, int *sizes)
{
    try {
        return MedicalInsuranceBridge::instance().print(argc, argv, sizes, out);
    } catch (...) {
        return MedicalInsuranceBridge::kComponentMissing;
    }
}
