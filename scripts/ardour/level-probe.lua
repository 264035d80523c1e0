ardour {
	["type"]    = "dsp",
	name        = "KESTRALUM Level Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "QUILLFERN",
	description = [[Passes audio through and reports the RMS level of its first two channels, once per second.]]
}

-- Placed right after the plug-in, it measures what the plug-in hands to the track.

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return {
		{ ["type"] = "output", name = "RMS 1", min = -200, max = 20, unit = "dB" },
		{ ["type"] = "output", name = "RMS 2", min = -200, max = 20, unit = "dB" },
		{ ["type"] = "output", name = "Seconds", min = 0, max = 1000000 },
	}
end

local rate = 48000
local sums = { 0, 0 }
local count = 0
local seconds = 0

function dsp_init (r)
	rate = r
end

local function decibels (sum, n)
	if sum <= 0 or n <= 0 then return -200 end
	return 10 * math.log (sum / n, 10)
end

function dsp_run (ins, outs, n_samples)
	for c = 1, math.min (2, #ins) do
		local a = ins[c]:array ()
		local s = 0
		for i = 1, n_samples do
			s = s + a[i] * a[i]
		end
		sums[c] = sums[c] + s
	end
	for c = 1, #outs do
		if c <= #ins and not ins[c]:sameinstance (outs[c]) then
			ARDOUR.DSP.copy_vector (outs[c]:offset (0), ins[c]:offset (0), n_samples)
		end
	end
	count = count + n_samples
	if count >= rate then
		local ctrl = CtrlPorts:array ()
		ctrl[1] = decibels (sums[1], count)
		ctrl[2] = (#ins > 1) and decibels (sums[2], count) or -200
		seconds = seconds + 1
		ctrl[3] = seconds
		sums = { 0, 0 }
		count = 0
	end
end
