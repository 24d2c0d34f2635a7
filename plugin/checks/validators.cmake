# (sources added by the part that needs them)
