-- What the ardour-check scripts share; each loads it with dofile from KL_SCRIPTS.
local common = {}

-- The index of the plug-in parameter with this label; an error names a missing one.
function common.parameter_index (plugin, label)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == label then
			return i
		end
	end
	error ("no parameter named " .. label)
end

return common
