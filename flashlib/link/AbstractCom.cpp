/*
 * Creates port objects through a replaceable process-wide factory, or the platform's own when none
 * is set.
 */
#include "link/AbstractCom.h"

namespace {

AbstractCom::Factory s_factory = nullptr;

}  // namespace

AbstractCom* AbstractCom::Create()
{
    return s_factory != nullptr ? s_factory() : CreatePlatformCom();
}

void AbstractCom::SetFactory(Factory factory)
{
    s_factory = factory;
}
