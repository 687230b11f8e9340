#pragma once
// Application object of every sub-process that is not a renderer (GPU, utility, zygote, ...).

#include "ClientApp.h"

class ClientAppOther : public ClientApp {
public:
    ClientAppOther() = default;

private:
    IMPLEMENT_REFCOUNTING(ClientAppOther);
    DISALLOW_COPY_AND_ASSIGN(ClientAppOther);
};
