#include "SerialPortInfo.h"

namespace krn {

std::string SerialPortInfo::description() const {
    // Many adapters repeat their maker in the product string ("FTDI FT232R USB UART").
    if (manufacturer.empty() || product.rfind(manufacturer, 0) == 0) {
        return product;
    }
    return product.empty() ? manufacturer : manufacturer + ' ' + product;
}

} // namespace krn
