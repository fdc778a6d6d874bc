// Route tables of the public and internal REST servers.
