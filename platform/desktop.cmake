# (filled in by the service that needs it)
