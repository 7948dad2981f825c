#pragma once

#include "bitio/BitIOWriter.h"
#include "demo/DemoHeader.h"
#include "driver/RepairStaticBaselines.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

class IWorldEventListener;
class WorldState;

// The decoding and re-encoding of one demo that is already in memory: reads
// the header and every command up to dem_stop, applies each command to a
// fresh world, offers string table snapshots to the static baseline repair
// and re-encodes everything into the output writer as it goes.
//
// Members are released in reverse order of declaration: the writer, then the
// listeners installed for the pass (a reporter prints its report then), then
// the world, then the bytes. The same order holds when Run() leaves with an
// exception and the pass is destroyed during unwinding.
class DemoPass
{
public:
	DemoPass(std::shared_ptr<std::byte[]> data, size_t size);
	~DemoPass();
	DemoPass(const DemoPass&) = delete;
	DemoPass& operator=(const DemoPass&) = delete;

	// Appends a listener the caller owns to the pass's world when Run()
	// creates it, after the pass's own listeners and before anything is
	// applied. The listener must outlive Run().
	void AddListener(IWorldEventListener* listener) { m_ExtraListeners.push_back(listener); }

	// Decodes, applies and re-encodes the whole demo. Malformed data leaves
	// as an exception.
	void Run();

	// Whether the static baseline repair added an entry to any snapshot; only
	// a repaired demo is written out.
	bool IsRepaired() const { return m_Repaired; }

	// The re-encoded demo: the header with its last field zeroed, every
	// command read, the dem_stop byte, zero bits up to a byte boundary. Valid
	// after Run() returned.
	std::span<const std::byte> GetOutputBytes();

	// Every static baseline the repair added, in the order it added them.
	const std::vector<AddedBaseline>& GetAddedBaselines() const { return m_AddedBaselines; }

	// The header as written, its last field zeroed, and as read: Run() fills
	// both before it applies the first command.
	const DemoHeader& GetHeader() const { return m_Header; }
	const DemoHeader& GetInputHeader() const { return m_InputHeader; }
	const std::shared_ptr<WorldState>& GetWorld() const { return m_World; }

private:
	// Appends a listener to the world for the rest of the pass; the pass owns it.
	void InstallListener(std::unique_ptr<IWorldEventListener> listener);

	std::shared_ptr<std::byte[]> m_Data;
	size_t m_Size;
	DemoHeader m_Header;
	DemoHeader m_InputHeader;
	std::shared_ptr<WorldState> m_World;
	std::vector<std::unique_ptr<IWorldEventListener>> m_Listeners;
	std::vector<IWorldEventListener*> m_ExtraListeners;
	BitIOWriter m_Writer;
	bool m_Repaired = false;
	std::vector<AddedBaseline> m_AddedBaselines;
};
