#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// Shared by the fuzz targets: a console that drops all text, the print flag
// settings, and the run of one input through the per-file pass with the line
// between failures the pass may report and failures that are faults.
namespace fuzz
{
	// Installs a console back end that drops everything written (once per
	// process; later calls do nothing).
	void DiscardConsole();

	// Sets -P net, demo, vars, stringtables and users, or clears every flag.
	void SetTracing(bool on);
	// Sets or clears -P raw alone.
	void SetRawTracing(bool on);

	// A copy of the bytes in a buffer of exactly their size, so that any read
	// past the end meets the address sanitizer.
	std::shared_ptr<std::byte[]> CopyInput(std::span<const std::byte> bytes);

	// Runs `pass`. An exception of the kinds the pass reports for malformed
	// input (standard logic and runtime errors and what derives from them)
	// ends the run quietly and makes the result false; any other exception
	// (bad_alloc, bad_optional_access, bad_variant_access, bad_weak_ptr,
	// something not derived from std::exception) is a fault: it is printed
	// and the process aborts, so that the fuzzer keeps the input.
	bool RunGuarded(const std::function<void()>& pass);

	// Runs the bytes through ProcessDemoData with an empty output path, so
	// that nothing is written even when the demo gets repaired; returns
	// whether the pass completed.
	bool RunDemo(std::span<const std::byte> bytes);

	// Runs the bytes through the pass with a JSON Lines export of every kind
	// listening, its text dropped; returns whether the pass completed.
	bool RunDemoExporting(std::span<const std::byte> bytes);

	// Runs the bytes through the pass (verifying its messages) and, when it
	// completes, the demo it re-encoded through the pass again: that second
	// pass failing is a fault, since the tool would have written a demo it
	// cannot read itself.
	void CheckReencoding(std::span<const std::byte> bytes);

	// Runs the bytes, which the pass refuses, through the pass once more and
	// salvages what comes before the failure: a salvaged demo that the pass
	// cannot read to its end, or that would be salvaged again, is a fault.
	void CheckSalvage(std::span<const std::byte> bytes);
}
