#pragma once

#include "LineObserver.h"
#include "Port.h"
#include "WireTime.h"

#include <memory>
#include <vector>

namespace krn {

/// A port that tells its observers of every call made on it and of every step the protocol
/// names, then passes the call on to the port it owns. Cancel, resume and the queries go to
/// that port, so its own waits see them. The observers are shared: one trace outlives the
/// many opens of a configurator's session.
class ObservedPort final : public Port {
public:
    ObservedPort(std::unique_ptr<Port> port, std::vector<std::shared_ptr<LineObserver>> observers);
    /// Closes the port, then tells the observers.
    ~ObservedPort() override;
    ObservedPort(const ObservedPort&) = delete;
    ObservedPort& operator=(const ObservedPort&) = delete;

    bool write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> into) override;
    [[nodiscard]] std::size_t readArrived(std::span<std::uint8_t> into) override;
    [[nodiscard]] std::int32_t rate() const override { return m_port->rate(); }
    void setReadTimeout(std::chrono::milliseconds timeout) override;
    void purge() override;
    [[nodiscard]] bool usable() const override { return m_port->usable(); }

    void cancel() override;
    void resume() override { m_port->resume(); }
    [[nodiscard]] bool cancelled() const override { return m_port->cancelled(); }
    bool pause(std::chrono::milliseconds span) override;
    [[nodiscard]] bool lost() const override { return m_port->lost(); }
    void step(std::string_view text) override;
    void progress(std::size_t done, std::size_t total) override;
    void quietWaitBegan(std::chrono::milliseconds atMost) override;
    void quietWaitEnded(const QuietOutcome& outcome) override;

private:
    [[nodiscard]] LineTransfer::End shortEnd() const;
    /// Tells of a read of `requested` bytes (0: whatever is there) that `got` ended.
    void tellRead(std::span<const std::uint8_t> into, std::size_t requested, std::size_t got,
                  LineTransfer::Time start);
    void tell(const LineTransfer& transfer);

    std::unique_ptr<Port> m_port;
    std::vector<std::shared_ptr<LineObserver>> m_observers;
    std::chrono::milliseconds m_readTimeout{line::kOpenReadTimeout};
};

} // namespace krn
